// The shell's standard command groups, one file each here. Their page side (the core of the
// global script API) is the shell's own, so the plugin has none.
#include "plugins/plugins.h"

namespace dorvi::plugins {

void add_app_commands(HandlerTable& table);     // app.cpp
void add_event_commands(HandlerTable& table);   // event.cpp
void add_path_commands(HandlerTable& table);    // path.cpp
void add_window_commands(HandlerTable& table);  // window.cpp

namespace {
void add_core_commands(HandlerTable& table) {
  add_window_commands(table);
  add_app_commands(table);
  add_path_commands(table);
  add_event_commands(table);
}
}  // namespace

Plugin make_core_plugin() {
  Plugin core = folder_plugin("core", add_core_commands, accept_defaults);
  core.shell.reset();
  return core;
}

}  // namespace dorvi::plugins
