#include "shell/plugin.h"
#include "shell/shell_scripts.h"

namespace dorvi::shell {

namespace {
std::expected<void, std::string> accept_defaults(const nlohmann::json&) { return {}; }
}  // namespace

Plugin make_opener_plugin() {
  // Link handling on: the link handler script opens external links in the default browser.
  return {"opener", {scripts::link_handler_js}, accept_defaults};
}

Plugin make_dialog_plugin() { return {"dialog", {scripts::dialog_js}, accept_defaults}; }

Plugin make_notification_plugin() {
  return {"notification", {scripts::notification_js}, accept_defaults};
}

Plugin make_updater_plugin(
    std::function<std::expected<void, std::string>(const nlohmann::json&)> validate) {
  return {"updater", {}, std::move(validate)};
}

}  // namespace dorvi::shell
