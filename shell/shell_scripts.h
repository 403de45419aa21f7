#pragma once

#include <string_view>

// The scripts the shell adds to every page by itself, embedded from shell/scripts at build
// time; each plugin brings its own through its description.
namespace dorvi::shell::scripts {
extern const std::string_view bridge_js;  // holds the invoke-key placeholder
extern const std::string_view print_js;
extern const std::string_view global_api_core_js;  // creates the object the plugins extend
extern const std::string_view site_access_js;  // announces the page's own requests (site_access.h)
}  // namespace dorvi::shell::scripts
