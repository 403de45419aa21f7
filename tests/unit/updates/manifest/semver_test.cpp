/*
 * Checks how version texts are parsed and ordered, using tables of cases. Accepted texts go
 * through parse_semver and back through to_string; ordering rows parse two texts and call compare
 * in both directions. The order is stricter than SemVer precedence, which ignores build metadata:
 * here metadata breaks the tie, so 0.1.1+1 ranks below 0.1.1+2.
 */
#include "updates/manifest/semver.h"

#include <gtest/gtest.h>

namespace dorvi::updates {
namespace {

struct ParseCase {
  const char* text;
  const char* canonical;  // nullptr: must fail
};

class UpdatesSemverParse : public testing::TestWithParam<ParseCase> {};

TEST_P(UpdatesSemverParse, ParsesOrRefuses) {
  const auto& c = GetParam();
  auto v = parse_semver(c.text);
  if (c.canonical) {
    ASSERT_TRUE(v) << c.text << ": " << v.error().message;
    // The round trip shows that nothing is lost or normalized, such as the leading zeros in
    // "+001.sha".
    EXPECT_EQ(v->to_string(), c.canonical);
  } else {
    ASSERT_FALSE(v) << c.text << " parsed as " << v->to_string();
    // Any non-empty message will do here; the wording for "1.0" is pinned by the manifest tests.
    EXPECT_FALSE(v.error().message.empty());
  }
}

// 18446744073709551615 is the largest unsigned 64-bit number and must parse; one more must fail
// instead of wrapping to 0. Hyphens may fill a whole identifier ("--"), while underscores,
// non-ASCII letters, empty identifiers and surrounding spaces are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesSemverParse,
    testing::Values(ParseCase{"0.1.1", "0.1.1"}, ParseCase{"1.0.0-alpha.1", "1.0.0-alpha.1"},
                    ParseCase{"1.0.0+build", "1.0.0+build"},
                    ParseCase{"1.0.0-rc.1+001.sha", "1.0.0-rc.1+001.sha"},
                    ParseCase{"18446744073709551615.0.0", "18446744073709551615.0.0"},
                    ParseCase{"1.0.0-x-y-z.--", "1.0.0-x-y-z.--"},
                    // Build metadata may keep leading zeros; pre-release numbers may not.
                    ParseCase{"1.0.0+0001", "1.0.0+0001"}, ParseCase{"1.0.0-01", nullptr},
                    ParseCase{"18446744073709551616.0.0", nullptr}, ParseCase{"", nullptr},
                    ParseCase{"1", nullptr}, ParseCase{"1.0", nullptr},
                    ParseCase{"1.0.0.0", nullptr}, ParseCase{"01.0.0", nullptr},
                    ParseCase{"v1.0.0", nullptr}, ParseCase{" 1.0.0", nullptr},
                    ParseCase{"1.0.0-", nullptr}, ParseCase{"1.0.0+", nullptr},
                    ParseCase{"1.0.0-a..b", nullptr}, ParseCase{"1.0.0+a_b", nullptr},
                    ParseCase{"1.0.0-é", nullptr}, ParseCase{"1.0.0 ", nullptr}));

// Stripping is a separate step from parsing, and parse_semver refuses "v1.0.0", so callers that
// accept a prefix must strip first.
TEST(UpdatesSemverParse, StripLeadingVRemovesEveryV) {
  EXPECT_EQ(strip_leading_v("vv1.2.0"), "1.2.0");
  EXPECT_EQ(strip_leading_v("1.2.0"), "1.2.0");
  EXPECT_EQ(strip_leading_v("vvv"), "");
}

struct OrderCase {
  const char* lower;
  const char* higher;
};

class UpdatesSemverOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(UpdatesSemverOrder, LowerIsBelowHigher) {
  auto a = parse_semver(GetParam().lower);
  auto b = parse_semver(GetParam().higher);
  // Both texts must have parsed before the results are dereferenced below.
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(compare(*a, *b) < 0) << GetParam().lower << " < " << GetParam().higher;
  // The swapped call catches a comparison that answers "less" whichever way round it is asked.
  EXPECT_TRUE(compare(*b, *a) > 0) << GetParam().higher << " > " << GetParam().lower;
}

// Numeric identifiers compare by value (beta.2 below beta.11) and rank below alphanumeric ones.
// Several have more digits than 64 bits can hold, so converting them to an integer would not do.
// In build metadata equal values are split by leading zeros, 1 before 01 before 001; text compares
// by character code, so "B" comes before "a", and a prefix comes before its extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesSemverOrder,
    testing::Values(OrderCase{"0.1.1", "2.0.0"}, OrderCase{"1.9.9", "1.10.0"},
                    OrderCase{"1.0.9", "1.0.10"},
                    // Pre-release ranks below the release.
                    OrderCase{"0.1.1-beta", "0.1.1"}, OrderCase{"1.0.0-alpha", "1.0.0-alpha.1"},
                    OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                    OrderCase{"1.0.0-beta.2", "1.0.0-beta.11"}, OrderCase{"1.0.0-rc.1", "1.0.0"},
                    OrderCase{"1.0.0-99999999999999999999", "1.0.0-a"},
                    // Build metadata decides when everything else is equal.
                    OrderCase{"0.1.1+1", "0.1.1+2"}, OrderCase{"0.1.1", "0.1.1+0"},
                    OrderCase{"1.0.0+9", "1.0.0+10"}, OrderCase{"1.0.0+1", "1.0.0+01"},
                    OrderCase{"1.0.0+01", "1.0.0+001"}, OrderCase{"1.0.0+999", "1.0.0+a"},
                    OrderCase{"1.0.0+abc", "1.0.0+abd"}, OrderCase{"1.0.0+ab", "1.0.0+abc"},
                    OrderCase{"1.0.0+a", "1.0.0+a.1"}, OrderCase{"1.0.0+B", "1.0.0+a"},
                    // Pre-release beats build metadata in precedence.
                    OrderCase{"1.0.0-alpha+zzz", "1.0.0-beta+0"},
                    OrderCase{"1.0.0+99999999999999999999999", "1.0.0+100000000000000000000000"}));

// Build metadata takes part in the order, so equality is also tried on versions that carry it.
TEST(UpdatesSemverOrder, EqualVersionsCompareEqual) {
  for (const char* text : {"0.1.1", "1.0.0-rc.1+build.5", "1.0.0+001"}) {
    auto a = parse_semver(text);
    ASSERT_TRUE(a);
    EXPECT_TRUE(compare(*a, *a) == 0) << text;
  }
}

}  // namespace
}  // namespace dorvi::updates
