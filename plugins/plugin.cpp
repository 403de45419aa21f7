/*
 * Assembles a plugin by sorting its folder's embedded files into the global script, permission
 * manifests and page scripts, and joins the manifests of several plugins into one list.
 */
#include "plugins/plugin.h"

#include <string>

#include "plugins/plugin_files.h"

namespace dorvi::plugins {

Plugin folder_plugin(std::string_view name, void (*add_commands)(HandlerTable& table),
                     ConfigCheck check) {
  const std::string global_api = "global-api-" + std::string(name) + ".js";
  Plugin plugin{shell::Plugin{std::string(name), {}, {}, std::move(check)}, add_commands, {}};
  for (const PluginFile& file : plugin_files()) {
    if (file.plugin != name) continue;
    // Must come before the ".js" test, which this name would pass too and so end up among the page
    // scripts.
    if (file.path == global_api) {
      plugin.shell->global_api_script = file.text;
    } else if (file.path.starts_with("permissions/")) {
      // Keeps only the name after the last slash: "permissions/a.json" becomes "a.json".
      plugin.manifests.push_back({file.path.substr(file.path.rfind('/') + 1), file.text});
    } else if (file.path.ends_with(".js")) {
      plugin.shell->page_scripts.push_back(file.text);
    }
  }
  return plugin;
}

std::vector<permissions::EmbeddedFile> manifests_of(std::span<const Plugin> plugins) {
  std::vector<permissions::EmbeddedFile> manifests;
  for (const Plugin& plugin : plugins) {
    manifests.insert(manifests.end(), plugin.manifests.begin(), plugin.manifests.end());
  }
  return manifests;
}

}  // namespace dorvi::plugins
