#include "updates/protocol/http_client.h"

#include <gtest/gtest.h>

#include <climits>
#include <string_view>

namespace dorvi::updates {
namespace {

// The reason phrase goes into the error text a failed download shows. Rows at both ends of
// the table, codes between known ones, and values no status line can carry.
TEST(UpdatesHttpClient, ReasonPhraseOfEveryKindOfStatus) {
  constexpr std::string_view kUnknown = "<unknown status code>";
  const struct {
    long status;
    std::string_view phrase;
  } cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {206, "Partial Content"},
      {226, "IM Used"},
      {302, "Found"},
      {308, "Permanent Redirect"},
      {404, "Not Found"},
      {418, "I'm a teapot"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {511, "Network Authentication Required"},
      // Gaps between known codes and outside the range.
      {306, kUnknown},
      {419, kUnknown},
      {509, kUnknown},
      {99, kUnknown},
      {512, kUnknown},
      {599, kUnknown},
      {0, kUnknown},
      {-404, kUnknown},
      {LONG_MAX, kUnknown},
      {LONG_MIN, kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_phrase(c.status), c.phrase) << c.status;
}

TEST(UpdatesHttpClient, ContentLengthIsDigitsThatFit) {
  const struct {
    std::string_view value;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"0", 0},
      {" 1234\t\r\n", 1234},
      {"+17", 17},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // one past 64 bits
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"12 34", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"12,12", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // a digit of another script
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

}  // namespace
}  // namespace dorvi::updates
