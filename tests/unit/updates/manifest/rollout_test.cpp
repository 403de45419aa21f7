// Staged rollout: the manifest's percentage as the app reads it, per platform entry and at
// the top level, and the bucket rule at its edges.
#include "updates/manifest/rollout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updates/manifest/manifest.h"

namespace dorvi::updates {
namespace {

// A complete entry without a rollout. manifest() splices extra keys in front of its last
// character, so the text must end with the closing brace and hold at least one key.
constexpr const char* kEntry = R"({"url":"https://dl.example/p.tar.gz","signature":"c2ln"})";

// A platform-map manifest for linux-x86_64 with `top` and `entry` spliced in as extra keys.
std::string manifest(const std::string& top, const std::string& entry = "") {
  std::string e = kEntry;
  // Inserts before the closing brace: for `"rollout":10` the entry ends in
  // `"signature":"c2ln","rollout":10}`.
  if (!entry.empty()) e.insert(e.size() - 1, "," + entry);
  // `top` needs a comma behind it because `platforms` follows, and an empty `top` must add none.
  // The darwin-x86_64 entry keeps the plain text, so `entry` affects linux-x86_64 alone.
  return R"({"version":"1.0.0",)" + (top.empty() ? "" : top + ",") +
         R"("platforms":{"linux-x86_64":)" + e + R"(,"darwin-x86_64":)" + kEntry + "}}";
}

// The share linux-x86_64 gets; nothing when the release is not offered at all.
std::optional<int> share_of(const std::string& text) {
  auto release = read_manifest_text(text);
  EXPECT_TRUE(release) << "a rollout value never fails the manifest: " << release.error().message;
  // ASSERT macros need a function returning void, so the failure is recorded above and -1
  // returned. No row expects -1, whereas an empty optional would pass for "not offered".
  if (!release) return -1;
  // Both std::get and at() throw on a mismatch, so this helper takes map-form manifests with a
  // linux-x86_64 entry only.
  const auto& entry = std::get<PlatformMap>(release->platforms).at("linux-x86_64");
  return effective_rollout(release->rollout, entry.rollout);
}

struct PercentageCase {
  const char* name;
  const char* rollout;  // the "rollout" key and value, or "" for none
  // 0 is a readable share that no bucket falls under; an empty optional means the rollout value
  // could not be accepted.
  std::optional<int> share;
};

class UpdatesRolloutPercentage : public testing::TestWithParam<PercentageCase> {};

// The same table at the top level and in the platform entry.
TEST_P(UpdatesRolloutPercentage, ReadsOnlyWholeNumbersFrom0To100) {
  const auto& c = GetParam();
  // The level that is not being tested has no rollout key, so these two lines also show that an
  // absent value on one level leaves the other's result alone.
  EXPECT_EQ(share_of(manifest(c.rollout)), c.share) << "top level";
  EXPECT_EQ(share_of(manifest("", c.rollout)), c.share) << "platform entry";
}

constexpr std::optional<int> kNotOffered = std::nullopt;

// An absent key means everybody (100), but a key that is present and unreadable stops the offer,
// even when it is null. The number must be written as an integer: 10.0 and 1e1 are refused
// although both equal ten. 18446744073709551615 tops the unsigned 64-bit range, so the range check
// meets a value no int can hold. A repeated percentage is refused, not settled by the last one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesRolloutPercentage,
    testing::Values(PercentageCase{"absent", "", 100},
                    PercentageCase{"zero", R"("rollout":{"percentage":0})", 0},
                    PercentageCase{"hundred", R"("rollout":{"percentage":100})", 100},
                    PercentageCase{"thirty_seven", R"("rollout":{"percentage":37})", 37},
                    PercentageCase{"negative", R"("rollout":{"percentage":-1})", kNotOffered},
                    PercentageCase{"above_100", R"("rollout":{"percentage":101})", kNotOffered},
                    PercentageCase{"huge", R"("rollout":{"percentage":18446744073709551615})",
                                   kNotOffered},
                    PercentageCase{"string", R"("rollout":{"percentage":"10"})", kNotOffered},
                    PercentageCase{"float", R"("rollout":{"percentage":10.0})", kNotOffered},
                    PercentageCase{"exponent", R"("rollout":{"percentage":1e1})", kNotOffered},
                    PercentageCase{"null", R"("rollout":{"percentage":null})", kNotOffered},
                    PercentageCase{"no_percentage", R"("rollout":{})", kNotOffered},
                    PercentageCase{"rollout_null", R"("rollout":null)", kNotOffered},
                    PercentageCase{"rollout_number", R"("rollout":10)", kNotOffered},
                    PercentageCase{"percentage_twice",
                                   R"("rollout":{"percentage":10,"percentage":100})", kNotOffered},
                    PercentageCase{"other_keys_ignored",
                                   R"("rollout":{"percentage":5,"started":"2024-05-01"})", 5}),
    [](const auto& info) { return std::string(info.param.name); });

// 10 above and 50 in the entry give 50, which rules out taking the smaller share or multiplying
// the two.
TEST(UpdatesRollout, ThePlatformEntrysShareReplacesTheTopLevelOne) {
  EXPECT_EQ(share_of(manifest(R"("rollout":{"percentage":10})", R"("rollout":{"percentage":50})")),
            50);
  // An entry share of 0 counts as set. Treating it as absent would let the top-level 50 through.
  EXPECT_EQ(share_of(manifest(R"("rollout":{"percentage":50})", R"("rollout":{"percentage":0})")),
            0);
  // A fault on either level stops the release rather than letting the other level decide.
  EXPECT_EQ(share_of(manifest(R"("rollout":{"percentage":"x"})", R"("rollout":{"percentage":50})")),
            kNotOffered);
  EXPECT_EQ(share_of(manifest(R"("rollout":{"percentage":50})", R"("rollout":[50])")), kNotOffered);
  // First-wins reading would give 5 and last-wins 100; the repetition itself must stop the offer.
  EXPECT_EQ(
      share_of(R"({"version":"1.0.0","rollout":{"percentage":5},"rollout":{"percentage":100},)"
               R"("platforms":{"linux-x86_64":{"url":"https://dl.example/p","signature":"s"}}})"),
      kNotOffered)
      << "a repeated rollout key";

  // Another platform's entry concerns only that platform.
  auto release = read_manifest_text(
      R"({"version":"1.0.0","rollout":{"percentage":20},"platforms":{"linux-x86_64":)" +
      std::string(kEntry) +
      R"(,"darwin-x86_64":{"url":"https://dl.example/d","signature":"s","rollout":7}}})");
  ASSERT_TRUE(release) << release.error().message;
  const auto& map = std::get<PlatformMap>(release->platforms);
  // linux-x86_64 has no rollout of its own and falls back to the top-level 20; the bare 7 under
  // darwin-x86_64 stops that platform and does not spoil this one.
  EXPECT_EQ(effective_rollout(release->rollout, map.at("linux-x86_64").rollout), 20);
  EXPECT_EQ(effective_rollout(release->rollout, map.at("darwin-x86_64").rollout), kNotOffered);
}

// Here the variant holds a PlatformEntry directly instead of a map, and the same effective_rollout
// call must give the top-level 30.
TEST(UpdatesRollout, SingleEntryFormTakesTheTopLevelShare) {
  auto release = read_manifest_text(
      R"({"version":"1.0.0","url":"https://dl.example/p","signature":"s","rollout":{"percentage":30}})");
  ASSERT_TRUE(release) << release.error().message;
  EXPECT_EQ(
      effective_rollout(release->rollout, std::get<PlatformEntry>(release->platforms).rollout), 30);
}

TEST(UpdatesRollout, BucketBelowThePercentageIsOffered) {
  struct Case {
    int bucket, percentage;
    bool offered;
  };
  // The comparison is strict, so a percentage of p admits the p buckets 0 to p-1: at 10, bucket 9
  // is in and bucket 10 is out. That makes 0 admit nobody, not even bucket 0, and only 100 admit
  // bucket 99.
  for (const auto& c : {Case{9, 10, true}, Case{10, 10, false}, Case{0, 0, false}, Case{0, 1, true},
                        Case{99, 99, false}, Case{99, 100, true}, Case{50, 37, false}}) {
    EXPECT_EQ(bucket_in_rollout(c.bucket, c.percentage), c.offered)
        << "bucket " << c.bucket << " at " << c.percentage << " %";
  }
}

}  // namespace
}  // namespace dorvi::updates
