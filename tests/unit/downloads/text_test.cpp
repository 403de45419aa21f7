/*
 * Checks that json_string_literal quotes and escapes well-formed UTF-8, leaving DEL and non-ASCII
 * characters as they are, and returns the caller's fallback for ill-formed input.
 */
#include "downloads/text.h"

#include <gtest/gtest.h>

namespace dorvi::downloads {
namespace {

TEST(JsonStringLiteral, EscapesExactlyWhatJsonRequires) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"invoice (1).pdf", R"("invoice (1).pdf")"},
      {"say \"hi\".txt", R"("say \"hi\".txt")"},
      {"back\\slash", R"("back\\slash")"},
      {"a/b", R"("a/b")"},
      {std::string("\b\t\n\f\r", 5), R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
      {"\x7F", "\"\x7F\""},
      {"line\xE2\x80\xA8sep", "\"line\xE2\x80\xA8sep\""},
      {"\xC3\xBC\xE6\x97\xA5", "\"\xC3\xBC\xE6\x97\xA5\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string_literal(c.in, "\"download\""), c.out);
}

// 0xFF cannot occur in UTF-8, and 0xC3 opens a two-byte character that ends too soon. The fallback
// comes back verbatim, so null stays unquoted.
TEST(JsonStringLiteral, IllFormedTextGivesTheFallback) {
  EXPECT_EQ(json_string_literal("bad\xFF", "\"download\""), "\"download\"");
  EXPECT_EQ(json_string_literal("bad\xC3", "null"), "null");
}

}  // namespace
}  // namespace dorvi::downloads
