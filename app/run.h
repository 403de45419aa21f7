#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "app/setup.h"
#include "plugins/plugin.h"
#include "shell/app_context.h"
#include "shell/builder.h"

namespace dorvi::app {

// The application's plugins in registration order; a new plugin is one line here. Their
// page sides go to the shell, their commands to the dispatcher and their permission
// manifests to the page permission set. Any thread.
std::vector<plugins::Plugin> application_plugins();

// Assembles the shell with the application's plugins and the setup operation, builds the
// application context on its own thread and runs the event loop. Returns the exit status.
// Main thread. `hooks` replace parts of the setup (see SetupHooks); the app passes none.
// For the end of the process: it stops the updater's network transfers on the way out.
int run(SetupHooks hooks = {});

// The same with the backend and the context factory replaceable, for tests.
int run_with(shell::BackendFactory backend,
             std::function<std::expected<shell::AppContext, std::string>()> make_context,
             SetupHooks hooks = {});

// The shell builder with the plugins' page sides in registration order and the setup
// operation.
shell::Builder make_builder(shell::BackendFactory backend, SetupHooks hooks = {});

}  // namespace dorvi::app
