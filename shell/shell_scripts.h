#pragma once

#include <string_view>

// The shell's own page scripts, embedded from shell/scripts at build time.
namespace dorvi::shell::scripts {
extern const std::string_view bridge_js;  // holds the invoke-key placeholder
extern const std::string_view link_handler_js;
extern const std::string_view dialog_js;
extern const std::string_view notification_js;
extern const std::string_view print_js;
extern const std::string_view global_api_core_js;
extern const std::string_view global_api_dialog_js;
extern const std::string_view global_api_notification_js;
extern const std::string_view global_api_opener_js;
extern const std::string_view global_api_updater_js;
}  // namespace dorvi::shell::scripts
