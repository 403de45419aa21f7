#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "shell/app.h"
#include "shell/plugin.h"

namespace dorvi::shell {

using SetupFn = std::function<std::expected<void, std::string>(App&)>;
using BackendFactory = std::function<std::unique_ptr<platform::Backend>()>;

inline constexpr int kStartupFailureStatus = 101;

// Assembles the shell: plugins in registration order, the setup operation, then runs the
// event loop on the calling (main) thread.
class Builder {
 public:
  Builder();
  explicit Builder(BackendFactory backend_factory);

  Builder& plugin(Plugin plugin);
  Builder& setup(SetupFn setup);
  const std::vector<Plugin>& plugins() const { return plugins_; }

  // Runs the application until its event loop ends and returns the process exit status:
  // 0 after the last window closed or Quit, 101 after a start-up failure (with one line on
  // standard error), or the status an explicit exit carried.
  int run(AppContext context);

 private:
  BackendFactory backend_factory_;
  std::vector<Plugin> plugins_;
  SetupFn setup_;
};

}  // namespace dorvi::shell
