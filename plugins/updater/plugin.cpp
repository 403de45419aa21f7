// The updater's page side is its namespace of the global script API alone (granted to no
// page); the update machinery itself lives in updates/ and is started by the application.
#include "plugins/plugins.h"
#include "plugins/scripts.h"

namespace dorvi::plugins {

shell::Plugin make_updater_plugin(
    std::function<std::expected<void, std::string>(const nlohmann::json&)> validate) {
  return {"updater", {}, scripts::global_api_updater_js, std::move(validate)};
}

}  // namespace dorvi::plugins
