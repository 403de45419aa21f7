// A plugin of the application is one value, built by its folder (plugins/<name>/plugin.cpp)
// and registered once, in app/run.cpp; README.md here says how to add one.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "permissions/embedded_data.h"
#include "plugins/dispatcher.h"
#include "shell/plugin.h"

namespace dorvi::plugins {

struct Plugin {
  // What the shell adds to every page (page scripts, namespace of the global script API) and
  // the check of the plugin's configuration section; none for core, the shell's standard
  // command groups, whose page side the shell brings itself.
  std::optional<shell::Plugin> shell;
  // Adds the plugin's native command handlers by their full names; null for none.
  void (*add_commands)(HandlerTable& table) = nullptr;
  // The plugin's permission manifests, as the page permission set resolves them.
  std::vector<permissions::EmbeddedFile> manifests;
};

using ConfigCheck = decltype(shell::Plugin::init);

// The plugin whose files are compiled in from the folder plugins/<name>/: its page scripts
// are the folder's *.js files by name, but global-api-<name>.js, its namespace of the global
// script API; its manifests are permissions/*.json there.
Plugin folder_plugin(std::string_view name, void (*add_commands)(HandlerTable& table),
                     ConfigCheck check);

// The permission manifests of `plugins`, in their order.
std::vector<permissions::EmbeddedFile> manifests_of(std::span<const Plugin> plugins);

}  // namespace dorvi::plugins
