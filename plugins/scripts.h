#pragma once

#include <string_view>

// The plugins' page scripts, embedded from their folders at build time.
namespace dorvi::plugins::scripts {
extern const std::string_view link_handler_js;  // opener/
extern const std::string_view global_api_opener_js;
extern const std::string_view dialog_js;  // dialog/
extern const std::string_view global_api_dialog_js;
extern const std::string_view notification_js;  // notification/
extern const std::string_view global_api_notification_js;
extern const std::string_view global_api_updater_js;  // updater/
}  // namespace dorvi::plugins::scripts
