#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::shell {

// A plugin of the shell: its name, the scripts it adds to every page, its namespace of the
// global script API, and a check of its configuration section run when the shell starts.
// The plugins themselves live above the shell and reach it only through this description.
struct Plugin {
  std::string name;
  std::vector<std::string_view> page_scripts;
  // Added after the core API when the global script API is on; empty for none.
  std::string_view global_api_script;
  // Given the plugin's section (null when the configuration has none).
  std::function<std::expected<void, std::string>(const nlohmann::json& section)> init;
};

}  // namespace dorvi::shell
