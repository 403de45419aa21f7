#pragma once

#include "shell/app.h"

namespace dorvi::app {

// Starts the periodic update check on the run time, detached: it runs until the process
// ends. Any thread.
void start_update_task(shell::AppHandle handle);

}  // namespace dorvi::app
