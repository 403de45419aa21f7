#include "app/run.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "app/configuration.h"
#include "app/setup.h"
#include "app/update_checks.h"
#include "plugins/plugins.h"
#include "shell/context_thread.h"
#include "updates/install/startup_check.h"
#include "updates/manifest/updater_config.h"
#include "updates/protocol/http_client.h"

namespace dorvi::app {

namespace {
// curl reports progress at least once a second, so a transfer in flight ends well within this.
constexpr std::chrono::milliseconds kTransferStopWait{3000};
}  // namespace

std::vector<plugins::Plugin> application_plugins() {
  return {
      plugins::make_core_plugin(),
      plugins::make_opener_plugin(),
      plugins::make_dialog_plugin(),
      plugins::make_notification_plugin(),
      plugins::make_updater_plugin(
          [](const nlohmann::json& section) -> std::expected<void, std::string> {
            if (auto ok = updates::validate_updater_config(section); !ok) {
              return std::unexpected(ok.error().message);
            }
            return {};
          }),
  };
}

shell::Builder make_builder(shell::BackendFactory backend, SetupHooks hooks) {
  shell::Builder builder(std::move(backend));
  auto registered = std::make_shared<const std::vector<plugins::Plugin>>(application_plugins());
  for (const plugins::Plugin& plugin : *registered) {
    if (plugin.shell) builder.plugin(*plugin.shell);
  }
  builder.setup([hooks = std::move(hooks), registered](shell::App& app) {
    return setup(app, hooks, *registered);
  });
  return builder;
}

int run_with(shell::BackendFactory backend,
             std::function<std::expected<shell::AppContext, std::string>()> make_context,
             SetupHooks hooks) {
  shell::Builder builder = make_builder(std::move(backend), std::move(hooks));
  // The update checks' worker makes the first request; the libraries are set up here first.
  updates::init_http_library();

  std::optional<shell::AppContext> context;
  auto started = shell::run_on_thread_with_stack("dorvi-context", shell::kContextThreadStack, [&] {
    auto built = make_context();
    if (!built) {
      std::cerr << "the generated application context failed during its creation: " << built.error()
                << std::endl;
      std::_Exit(shell::kStartupFailureStatus);
    }
    context = std::move(*built);
  });
  if (!started) {
    std::cerr << "unable to create thread with 8MiB stack: " << started.error() << std::endl;
    return shell::kStartupFailureStatus;
  }
  return builder.run(std::move(*context));
}

int run(SetupHooks hooks) {
  // While this is the only thread: a restart's report channel is taken out of the
  // environment before anything could read it or start a process that inherits it.
  updates::install::take_startup_report();
  // Before anything can replace the installed bundle, so a restart after an update starts
  // the new executable at the path this one was started from.
  remember_running_executable();
  // The process ends when this returns, and the update checks' workers may be in the middle
  // of a request then: the HTTP library's use stops them first, as it goes.
  updates::HttpLibraryUse http(kTransferStopWait);
  return http.ends_with(run_with(dorvi::platform::make_backend, build_context, std::move(hooks)));
}

}  // namespace dorvi::app
