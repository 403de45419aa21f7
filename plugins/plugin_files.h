// The files of the plugin folders, compiled in at build time by one rule for every folder
// that holds a plugin.cpp (CMakeLists.txt). Any thread.
#pragma once

#include <span>
#include <string_view>

namespace dorvi::plugins {

struct PluginFile {
  std::string_view plugin;  // the folder's name, e.g. "dialog"
  std::string_view path;    // within the folder, e.g. "global-api-dialog.js"
  std::string_view text;
};

// Every such file, by folder, then by path.
std::span<const PluginFile> plugin_files();

}  // namespace dorvi::plugins
