#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::shell {

// A plugin of the shell: its name, the scripts it adds to every page, and a check of its
// configuration section run when the shell starts.
struct Plugin {
  std::string name;
  std::vector<std::string_view> page_scripts;
  // Given the plugin's section (null when the configuration has none).
  std::function<std::expected<void, std::string>(const nlohmann::json& section)> init;
};

Plugin make_opener_plugin();
Plugin make_dialog_plugin();
Plugin make_notification_plugin();
// The updater's section is checked by `validate` (endpoints, public key).
Plugin make_updater_plugin(
    std::function<std::expected<void, std::string>(const nlohmann::json&)> validate);

}  // namespace dorvi::shell
