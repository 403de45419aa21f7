#pragma once

#include <expected>
#include <functional>
#include <string>

#include "shell/app_context.h"
#include "shell/builder.h"

namespace dorvi::app {

// Assembles the shell with its four plugins and the setup operation, builds the
// application context on its own thread and runs the event loop. Returns the exit status.
// Main thread.
int run();

// The same with the backend and the context factory replaceable, for tests.
int run_with(shell::BackendFactory backend,
             std::function<std::expected<shell::AppContext, std::string>()> make_context);

// The shell builder with the plugins in registration order and the setup operation.
shell::Builder make_builder(shell::BackendFactory backend);

}  // namespace dorvi::app
