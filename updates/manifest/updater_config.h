#pragma once

// The updater plugin's configuration section: reading and validating it.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "updates/manifest/url.h"
#include "updates/update_error.h"

namespace dorvi::updates {

struct UpdaterConfig {
  std::vector<Url> endpoints;  // each an absolute https URL
  std::string public_key;      // "pubkey"
  bool require_signed_version = false;
  bool allow_downgrades = false;
};

// Reads the section: "endpoints" (array of https URLs, default empty), "pubkey" (string,
// required), "requireSignedVersion"/"require-signed-version" and
// "allowDowngrades"/"allow-downgrades" (booleans, default false). Other keys are ignored.
// An endpoint that is not https gives InsecureEndpoint; a missing pubkey gives
// "missing field `pubkey`".
std::expected<UpdaterConfig, UpdateError> read_updater_config(const nlohmann::json& section);

// The check the shell runs when it initializes the updater plugin; a failure refuses
// the plugin and so the start.
std::expected<void, UpdateError> validate_updater_config(const nlohmann::json& section);

}  // namespace dorvi::updates
