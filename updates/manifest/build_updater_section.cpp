#include "updates/manifest/build_updater_section.h"

#include <string>

#include "dorvi/build_settings.h"

namespace dorvi::updates {

nlohmann::json build_updater_section() {
  return {
      {"endpoints", nlohmann::json::array({std::string(build::update_endpoint)})},
      {"pubkey", std::string(build::updater_pubkey)},
      // Every release is signed with its version, so a signature that names none is
      // refused: otherwise whoever controls the manifest could offer an older signed
      // package as a newer version.
      {"requireSignedVersion", true},
  };
}

}  // namespace dorvi::updates
