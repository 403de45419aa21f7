#include "downloads/text.h"

#include <gtest/gtest.h>

namespace dorvi::downloads {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(LossyUtf8, KeepsValidTextAndReplacesEachMaximalSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"invoice.pdf", "invoice.pdf"},
      {"Rechnung M\xC3\xA4rz \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84.pdf",
       "Rechnung M\xC3\xA4rz \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84.pdf"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC3", fffd},  // truncated at the end
      {"\xE6\x97"
       "x",
       fffd + "x"},                                     // truncated prefix is one subpart
      {"\xC0\xAF", fffd + fffd},                        // overlong: two
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x80\xA8", "\xE2\x80\xA8"},                 // U+2028 is valid text
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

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

TEST(JsonStringLiteral, IllFormedTextGivesTheFallback) {
  EXPECT_EQ(json_string_literal("bad\xFF", "\"download\""), "\"download\"");
  EXPECT_EQ(json_string_literal("bad\xC3", "null"), "null");
}

}  // namespace
}  // namespace dorvi::downloads
