#pragma once

#include <expected>
#include <string>

#include "shell/app.h"

namespace dorvi::app {

// The setup operation: the main window on the startup page with the two page scripts and
// the download hook, then the update task. Runs once on the main thread.
std::expected<void, std::string> setup(shell::App& app);

}  // namespace dorvi::app
