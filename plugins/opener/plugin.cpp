/*
 * Builds the opener plugin from its folder's files and its two command handlers.
 */
#include "plugins/plugins.h"

namespace dorvi::plugins {

void add_opener_commands(HandlerTable& table);  // opener.cpp

Plugin make_opener_plugin() {
  return folder_plugin("opener", add_opener_commands, accept_defaults);
}

}  // namespace dorvi::plugins
