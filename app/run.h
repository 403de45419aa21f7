#pragma once

#include <expected>
#include <functional>
#include <string>

#include "app/setup.h"
#include "shell/app_context.h"
#include "shell/builder.h"

namespace dorvi::app {

// Assembles the shell with its four plugins and the setup operation, builds the
// application context on its own thread and runs the event loop. Returns the exit status.
// Main thread. `hooks` replace parts of the setup (see SetupHooks); the app passes none.
// For the end of the process: it stops the updater's network transfers on the way out.
int run(SetupHooks hooks = {});

// The same with the backend and the context factory replaceable, for tests.
int run_with(shell::BackendFactory backend,
             std::function<std::expected<shell::AppContext, std::string>()> make_context,
             SetupHooks hooks = {});

// The shell builder with the plugins in registration order and the setup operation.
shell::Builder make_builder(shell::BackendFactory backend, SetupHooks hooks = {});

}  // namespace dorvi::app
