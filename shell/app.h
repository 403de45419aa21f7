#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "shell/app_context.h"
#include "shell/plugin.h"

namespace dorvi::shell {

// Shared state behind App and AppHandle; lives as long as any handle to it.
struct AppState {
  AppContext context;
  std::vector<Plugin> plugins;
  // Valid while the event loop runs. Set and cleared on the main thread under
  // backend_mutex; other threads reach it only through post_to_main(), which holds the mutex,
  // so a worker never uses a backend that is being destroyed.
  platform::Backend* backend = nullptr;
  std::mutex backend_mutex;
  std::mutex restart_mutex;
  std::function<void()> restart;  // run after the event loop ends, when set

  // Hands `task` to the running backend's main loop; dropped once the loop has ended.
  // Any thread.
  void post_to_main(std::function<void()> task);
  // Sets (or, with null, clears) the running backend. Main thread.
  void set_backend(platform::Backend* running);
};

// A copyable handle to the running application, usable from any thread. Work that touches
// windows is forwarded to the main thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

  const AppContext& context() const { return state_->context; }
  // Runs `task` on the main thread with the window labelled `label`, if it still exists.
  void with_window(std::string label, std::function<void(platform::Window&)> task) const;
  void run_on_main(std::function<void()> task) const;
  // Ends the event loop with status 0 and then runs `relaunch` once the shell has cleaned
  // up; the process exits afterwards.
  void restart(std::function<void()> relaunch) const;
  void exit(int status) const;

 private:
  std::shared_ptr<AppState> state_;
};

// The application as the setup operation sees it. Main thread only.
class App {
 public:
  explicit App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  AppHandle handle() const { return AppHandle(state_); }
  const AppContext& context() const { return state_->context; }
  AppState& state() const { return *state_; }

 private:
  std::shared_ptr<AppState> state_;
};

}  // namespace dorvi::shell
