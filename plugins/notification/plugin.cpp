/*
 * Builds the notification plugin from its folder's files, its command handlers and a configuration
 * check that accepts any section.
 */
#include "plugins/plugins.h"

namespace dorvi::plugins {

void add_notification_commands(HandlerTable& table);  // notification.cpp

Plugin make_notification_plugin() {
  return folder_plugin("notification", add_notification_commands, accept_defaults);
}

}  // namespace dorvi::plugins
