/*
 * Checks the glob matcher by a table of patterns and texts, where a pattern has to cover the text
 * from end to end.
 */
#include "permissions/glob.h"

#include <gtest/gtest.h>

namespace dorvi::permissions {
namespace {

// A star may take nothing and may cross dots and slashes, while a question mark needs exactly one
// character. In "a*b*c" the stars take "xx" and "yy".
TEST(Glob, MatchesTheWholeTextCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main-*", "main-settings", true},
      {"*", "", true},
      {"?ain", "main", true},
      {"?ain", "ain", false},
      {"https://*", "https://a.test/x/y?z", true},
      {"https://*", "http://a.test/", false},
      {"mailto:*", "MAILTO:a@b.test", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*.test/*", "a.test/b/c.test/d", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Glob(c.pattern).matches(c.text), c.match) << c.pattern << " / " << c.text;
}

}  // namespace
}  // namespace dorvi::permissions
