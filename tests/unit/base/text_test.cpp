#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json_describe.h"

namespace dorvi::base {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string lossy(std::string_view s) { return lossy_utf8(s); }
std::string percent(std::string_view s) { return percent_decode(s); }
std::string lower(std::string_view s) { return ascii_lower(s); }
std::string hex(std::string_view s) {
  std::string out;
  for (char c : s) out += hex_upper(static_cast<unsigned char>(c));
  return out;
}
std::string describe(std::string_view s) { return describe_json_value(nlohmann::json::parse(s)); }

// One row per behaviour: helper, input, expected output. Every lossy_utf8 row also checks
// is_valid_utf8: the input is valid exactly when decoding leaves it unchanged.
TEST(BaseText, CaseTable) {
  using Fn = std::string (*)(std::string_view);
  struct Case {
    Fn fn;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      // Lossy UTF-8: one U+FFFD per maximal subpart, as browsers' TextDecoder does.
      {lossy, "", ""},
      {lossy, "invoice.pdf", "invoice.pdf"},
      {lossy, "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {lossy, "Rechnung M\xC3\xA4rz \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84.pdf",
       "Rechnung M\xC3\xA4rz \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84.pdf"},
      {lossy, "\xE2\x80\xA8", "\xE2\x80\xA8"},  // U+2028 is valid text
      {lossy,
       "a\xFF"
       "b",
       "a" + fffd + "b"},
      {lossy, "\x80", fffd},  // lone continuation byte
      {lossy, "\xC3", fffd},  // truncated at the end
      {lossy,
       "\xE6\x97"
       "x",
       fffd + "x"},  // truncated prefix is one subpart
      {lossy,
       "\xE2\x82"
       "A",
       fffd + "A"},
      {lossy, "\xC0\xAF", fffd + fffd},                        // overlong lead: each byte
      {lossy, "\xE0\x80\xAF", fffd + fffd + fffd},             // overlong three-byte form
      {lossy, "\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {lossy, "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {lossy,
       "\xF0\x9F\x98"
       "\xF0\x9F\x98\x80",
       fffd + "\xF0\x9F\x98\x80"},
      // Percent-decoding: valid escapes of either case; the rest stays as it is.
      {percent, "a%20b%2fc%2F", "a b/c/"},
      {percent, "%FF%c3", "\xFF\xC3"},  // bytes, not text
      {percent, "100%", "100%"},
      {percent, "%4", "%4"},
      {percent, "%%41", "%A"},
      {percent, "%zz%4g", "%zz%4g"},
      {percent, "%00", std::string(1, '\0')},
      // ASCII lower case only: other bytes pass untouched, whatever the locale.
      {lower, "HTTPS://Example.COM", "https://example.com"},
      {lower, "\xC3\x84@[`{", "\xC3\x84@[`{"},
      // Upper-case hex, two digits per byte.
      {hex, std::string("\x00\x0F\x7F\xFF", 4), "000F7FFF"},
      // How a JSON value is named in a type error.
      {describe, "null", "null"},
      {describe, "true", "boolean `true`"},
      {describe, "-5", "integer `-5`"},
      {describe, "5", "integer `5`"},
      {describe, "1.5", "floating point `1.5`"},
      {describe, R"("x\"y")", R"(string "x\"y")"},
      {describe, "[1]", "sequence"},
      {describe, "{}", "map"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fn(c.in), c.out) << testing::PrintToString(c.in);
    if (c.fn == lossy) {
      EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
    }
  }
}

TEST(BaseText, CaseInsensitiveEquality) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"LOCATION", "location", true},
      {"", "", true},
      {"location", "locatio", false},  // a prefix is not equal
      {"a-b", "a_b", false},
      {"\xC3\x84", "\xC3\xA4", false},  // only ASCII letters fold: not the locale's rules
      {"@[`{", "`{@[", false},          // the neighbours of A-Z and a-z do not fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iequals_ascii(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(iequals_ascii(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
  static_assert(iequals_ascii("X-Key", "x-KEY"));
}

TEST(BaseText, TrimsAsciiSpaceAtBothEnds) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {"", ""},       {" \t\r\n", ""}, {"a", "a"}, {"\t a b \r\n", "a b"}, {"\r\nvalue", "value"},
      {"x\v", "x\v"},  // only these four
  };
  for (const Case& c : cases) EXPECT_EQ(trim_ascii_space(c.text), c.trimmed) << c.text;
}

TEST(BaseText, HexDigits) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const auto pos = std::string_view("0123456789abcdef").find(ascii_lower(ch));
    const int expected = pos == std::string_view::npos ? -1 : static_cast<int>(pos);
    EXPECT_EQ(hex_value(ch), expected) << c;
    EXPECT_EQ(is_hex_digit(ch), expected >= 0) << c;
  }
}

}  // namespace
}  // namespace dorvi::base
