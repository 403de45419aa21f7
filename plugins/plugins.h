// The application's plugins, each built by its folder's plugin.cpp (plugin.h says how to add
// one). Their native commands reach pages through the Dispatcher (dispatcher.h).
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "plugins/plugin.h"

namespace dorvi::plugins {

// The shell's standard command groups (app, event, path, window); no page side of its own.
Plugin make_core_plugin();
// Link handling on: the link handler script opens external links in the default browser.
Plugin make_opener_plugin();
Plugin make_dialog_plugin();
Plugin make_notification_plugin();
// The updater's section is checked by `validate` (endpoints, public key), which the update
// machinery provides.
Plugin make_updater_plugin(
    std::function<std::expected<void, std::string>(const nlohmann::json&)> validate);

// The check of a plugin that takes its defaults and reads no section.
inline std::expected<void, std::string> accept_defaults(const nlohmann::json&) { return {}; }

}  // namespace dorvi::plugins
