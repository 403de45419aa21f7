/*
 * Carries work from any thread to the main loop through the shared state. Posted tasks hold their
 * own reference to that state, so it outlives the handle that posted them.
 */
#include "shell/app.h"

namespace dorvi::shell {

void AppState::post_to_main(std::function<void()> task) {
  std::lock_guard lock(backend_mutex);
  if (backend) backend->post(std::move(task));
}

void AppState::set_backend(platform::Backend* running) {
  std::lock_guard lock(backend_mutex);
  backend = running;
}

void AppHandle::run_on_main(std::function<void()> task) const {
  state_->post_to_main(std::move(task));
}

void AppHandle::with_window(std::string label, std::function<void(platform::Window&)> task) const {
  auto state = state_;
  run_on_main([state, label = std::move(label), task = std::move(task)] {
    // Read without the mutex: this runs on the main thread, the only one that changes the pointer.
    if (!state->backend) return;
    if (auto window = state->backend->find_window(label)) task(*window);
  });
}

void AppHandle::restart(std::function<void()> relaunch) const {
  {
    // Stored before exit() is posted, so it is in place when the loop ends.
    std::lock_guard lock(state_->restart_mutex);
    state_->restart = std::move(relaunch);
  }
  exit(0);
}

void AppHandle::exit(int status) const {
  auto state = state_;
  run_on_main([state, status] {
    if (state->backend) state->backend->quit(status);
  });
}

}  // namespace dorvi::shell
