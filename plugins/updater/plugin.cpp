// The updater's page side is its namespace of the global script API alone (granted to no
// page); the update machinery itself lives in updates/ and is started by the application.
#include "plugins/plugins.h"

namespace dorvi::plugins {

Plugin make_updater_plugin(
    std::function<std::expected<void, std::string>(const nlohmann::json&)> validate) {
  return folder_plugin("updater", nullptr, std::move(validate));
}

}  // namespace dorvi::plugins
