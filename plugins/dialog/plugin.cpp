/*
 * Builds the dialog plugin from its folder name, command registration and accept_defaults.
 */
#include "plugins/plugins.h"

namespace dorvi::plugins {

void add_dialog_commands(HandlerTable& table);  // dialog.cpp

Plugin make_dialog_plugin() {
  return folder_plugin("dialog", add_dialog_commands, accept_defaults);
}

}  // namespace dorvi::plugins
