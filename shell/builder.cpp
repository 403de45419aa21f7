/*
 * Runs the application from start to exit status: it creates and initialises the backend, checks
 * each plugin's configuration, runs the event loop with the setup operation, then tears down. A
 * failure before the loop returns at once, while the backend has not yet been published to
 * handles.
 */
#include "shell/builder.h"

#include <cstdio>
#include <iostream>

#include "shell/bridge.h"

namespace dorvi::shell {

Builder::Builder() : Builder(platform::make_backend) {}

Builder::Builder(BackendFactory backend_factory)
    : backend_factory_(std::move(backend_factory)),
      setup_([](App&) -> std::expected<void, std::string> { return {}; }) {}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupFn setup) {
  setup_ = std::move(setup);
  return *this;
}

int Builder::run(AppContext context) {
  auto state = std::make_shared<AppState>();
  state->context = std::move(context);
  state->plugins = plugins_;

  const auto fail = [](const std::string& debug) {
    std::cerr << "error while running application: " << debug << std::endl;
    return kStartupFailureStatus;
  };

  std::unique_ptr<platform::Backend> backend = backend_factory_();
  const AppConfig& config = state->context.config;
  if (auto ready = backend->init({config.identifier, config.product_name, config.version});
      !ready) {
    return fail("Runtime(\"" + ready.error() + "\")");
  }
  for (const Plugin& plugin : state->plugins) {
    const auto it = config.plugins.find(plugin.name);
    // A plugin without a section gets a null value to check, not an empty object.
    const nlohmann::json section = it == config.plugins.end() ? nlohmann::json() : *it;
    if (auto ok = plugin.init(section); !ok) {
      return fail("PluginInitialization(\"" + plugin.name + "\", \"" + ok.error() + "\")");
    }
  }

  // Must precede run(), since tasks posted while no backend is set are dropped.
  state->set_backend(backend.get());
  App app(state);
  int status = backend->run([&] {
    if (auto ok = setup_(app); !ok) {
      std::cerr << "Failed to setup app: error encountered during setup hook: " << ok.error()
                << std::endl;
      // Asks the loop to end with status 101.
      backend->quit(kStartupFailureStatus);
    }
  });
  // No worker can reach the backend any more once this returns; only then is it destroyed.
  state->set_backend(nullptr);
  backend.reset();

  std::function<void()> restart;
  {
    // A worker may still be storing a relaunch through its handle, hence the lock; the function
    // itself runs after it is released.
    std::lock_guard lock(state->restart_mutex);
    restart = std::move(state->restart);
  }
  // A stored relaunch is skipped when the loop ended with another status, such as 101 from a
  // failed setup.
  if (restart && status == 0) restart();
  return status;
}

}  // namespace dorvi::shell
