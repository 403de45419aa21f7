/*
 * Turns the "rollout" key of one manifest object into a RolloutSetting and merges two such
 * settings into one share. Reading keeps three results apart: nothing said, a usable percentage,
 * and malformed. The merge depends on that split, because silence falls back to the next level
 * while malformed leaves no share at all.
 */
#include "updates/manifest/rollout.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace dorvi::updates {

namespace {

// Pointer and key must both match, so a key repeated in one platform entry does not spoil the
// rollout of another.
bool repeated(const std::vector<DuplicateKey>& duplicates, std::string_view pointer,
              std::string_view key) {
  return std::ranges::any_of(duplicates, [&](const DuplicateKey& d) {
    return d.object_pointer == pointer && d.key == key;
  });
}

}  // namespace

RolloutSetting read_rollout(const nlohmann::json& object, std::string_view pointer,
                            const std::vector<DuplicateKey>& duplicates) {
  if (!object.is_object()) return {};
  const auto rollout = object.find("rollout");
  if (rollout == object.end()) return {};
  const RolloutSetting malformed{std::nullopt, true};
  // A repeated key leaves it open which value the operator meant.
  if (repeated(duplicates, pointer, "rollout") || !rollout->is_object()) return malformed;
  const auto percentage = rollout->find("percentage");
  const std::string rollout_pointer = std::string(pointer) + "/rollout";
  if (percentage == rollout->end() || repeated(duplicates, rollout_pointer, "percentage")) {
    return malformed;
  }
  // Integers only: 10.0 or "10" may have been meant, but guessing could offer a release to
  // everyone.
  if (percentage->is_number_unsigned()) {
    // The range is checked at full width, before the cast: 4294967306 narrowed to a 32-bit int
    // would become 10.
    const auto value = percentage->get<std::uint64_t>();
    if (value <= kFullRollout) return {static_cast<int>(value), false};
  } else if (percentage->is_number_integer()) {
    const auto value = percentage->get<std::int64_t>();
    if (value >= 0 && value <= kFullRollout) return {static_cast<int>(value), false};
  }
  return malformed;
}

std::optional<int> effective_rollout(const RolloutSetting& top_level,
                                     const RolloutSetting& platform_entry) {
  // Tested before any percentage is used, so a platform entry's valid 50 cannot override a
  // malformed top level.
  if (top_level.malformed || platform_entry.malformed) return std::nullopt;
  if (platform_entry.percentage) return platform_entry.percentage;
  return top_level.percentage.value_or(kFullRollout);
}

}  // namespace dorvi::updates
