#pragma once

// Staged rollout: a manifest may offer a release to a share of installs first. The share is
// `"rollout": {"percentage": N}` at the top level of the manifest and, for one platform, in
// its platform entry; N is an integer from 0 to 100. Older apps ignore the key, so a manifest
// that carries it still works for them (they take it as offered to everyone).
//
// Each install has a stable bucket from 0 to 99 (updates/task/rollout_bucket.h); a check made
// in the background offers the release only when the bucket is below the percentage. A check
// the user asks for offers it whatever the share. Pure functions; any thread.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "updates/manifest/json_document.h"

namespace dorvi::updates {

inline constexpr int kFullRollout = 100;
inline constexpr int kRolloutBuckets = 100;  // buckets are 0 to 99

// What one object of the manifest (the top level or a platform entry) says about the rollout.
struct RolloutSetting {
  std::optional<int> percentage;  // absent: the object says nothing
  // A value other than an integer from 0 to 100 (also null, a float, a string, a key
  // given twice): the release is then not offered at all, never offered to everyone.
  bool malformed = false;

  bool operator==(const RolloutSetting&) const = default;
};

// Reads the "rollout" key of `object`, whose JSON pointer is `pointer` ("" for the top
// level); `duplicates` are the repeated keys the parser saw. Never fails: a value it cannot
// use is reported as malformed.
RolloutSetting read_rollout(const nlohmann::json& object, std::string_view pointer,
                            const std::vector<DuplicateKey>& duplicates = {});

// The share of installs a platform's release is offered to: the platform entry's setting
// where it gives one, otherwise the top level's, otherwise everyone (100). Nothing when
// either is malformed: the release is then not offered.
std::optional<int> effective_rollout(const RolloutSetting& top_level,
                                     const RolloutSetting& platform_entry);

// Whether an install in `bucket` (0-99) is offered a release rolled out to `percentage`:
// bucket 9 is in a 10 % rollout, bucket 10 is not; 0 % offers nobody, 100 % everybody.
constexpr bool bucket_in_rollout(int bucket, int percentage) { return bucket < percentage; }

}  // namespace dorvi::updates
