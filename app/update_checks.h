#pragma once

#include <functional>

#include "shell/app.h"

namespace dorvi::app {

// Remembers the path of the running executable and the process's arguments. Call it first thing at
// start-up: once an update has replaced the bundle, the operating system reports the moved-away
// file instead, and the relaunch must start the new executable at the original path. Main thread,
// before the update checks start.
void remember_running_executable();

// Starts the periodic update check on the run time, detached: it runs until the process
// ends or an installed update restarts it. Any thread. The result runs one pass at once for
// the user (Check for Updates…), who is told the outcome; any thread.
std::function<void()> start_update_checks(shell::AppHandle handle);

}  // namespace dorvi::app
