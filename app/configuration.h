#pragma once

#include <expected>
#include <string>

#include "shell/app_context.h"

namespace dorvi::app {

// Builds the application context from what is compiled into the executable: identity,
// package information, plugin sections, the default window icon and the page permission
// set. Runs on the context-creation thread.
std::expected<shell::AppContext, std::string> build_context();

}  // namespace dorvi::app
