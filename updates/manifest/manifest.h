#pragma once

// The update manifest: the JSON document the update endpoint serves, read into a Release.

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "updates/manifest/date_time.h"
#include "updates/manifest/json_document.h"
#include "updates/manifest/rollout.h"
#include "updates/manifest/semver.h"
#include "updates/manifest/url.h"
#include "updates/update_error.h"

namespace dorvi::updates {

// Where one platform's package lies and its minisign signature text (base64).
struct PlatformEntry {
  Url url;
  std::string signature;
  RolloutSetting rollout;  // this platform's own share, when the entry gives one

  bool operator==(const PlatformEntry&) const = default;
};

using PlatformMap = std::map<std::string, PlatformEntry, std::less<>>;

struct Release {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Single-entry form (one entry for every platform) or the platform-map form.
  std::variant<PlatformEntry, PlatformMap> platforms;
  RolloutSetting rollout;  // the top level's share; a malformed one never fails the reading
  nlohmann::json raw;      // the manifest exactly as received
};

// Reads a parsed manifest. `duplicates` are the repeated keys the parser saw (see
// parse_json_document); a repeated manifest or platform-entry field is refused.
// Errors are ManifestInvalid (missing/duplicate field, types, values) or Url.
std::expected<Release, UpdateError> read_manifest(const nlohmann::json& value,
                                                  const std::vector<DuplicateKey>& duplicates = {});

// Parses and reads a manifest from its JSON text.
std::expected<Release, UpdateError> read_manifest_text(std::string_view text);

}  // namespace dorvi::updates
