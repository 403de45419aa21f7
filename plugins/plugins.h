// The application's plugins as the shell registers them: each brings its page scripts, its
// namespace of the global script API and the check of its configuration section. Their
// native commands reach pages through the Dispatcher (dispatcher.h).
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/plugin.h"

namespace dorvi::plugins {

// Link handling on: the link handler script opens external links in the default browser.
shell::Plugin make_opener_plugin();
shell::Plugin make_dialog_plugin();
shell::Plugin make_notification_plugin();
// The updater's section is checked by `validate` (endpoints, public key), which the update
// machinery provides.
shell::Plugin make_updater_plugin(
    std::function<std::expected<void, std::string>(const nlohmann::json&)> validate);

// The check of a plugin that takes its defaults and reads no section.
inline std::expected<void, std::string> accept_defaults(const nlohmann::json&) { return {}; }

}  // namespace dorvi::plugins
