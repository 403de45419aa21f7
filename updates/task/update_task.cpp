#include "updates/task/update_task.h"

#include <memory>

namespace dorvi::updates::task {

namespace {

// Shared by the jobs of one task; only one of them runs at a time, handing over through
// the pool's queue, so the flow (and its dismissed version) needs no lock.
struct TaskState {
  UpdateFlow flow;
  SpawnBlocking spawn_blocking;
  TaskTiming timing;
};

void schedule_pass(std::shared_ptr<TaskState> state);

void schedule_wait(std::shared_ptr<TaskState> state) {
  auto spawn = state->spawn_blocking;
  spawn([state = std::move(state)]() mutable {
    try {
      state->timing.sleep(state->timing.interval);
    } catch (...) {
      // A clock that cannot wait would turn the task into a loop against the update
      // server; stopping is the quieter failure.
      return;
    }
    schedule_pass(std::move(state));
  });
}

void schedule_pass(std::shared_ptr<TaskState> state) {
  auto spawn = state->spawn_blocking;
  spawn([state = std::move(state)]() mutable {
    if (state->flow.check_for_update() == PassOutcome::Restarting) return;
    schedule_wait(std::move(state));
  });
}

}  // namespace

void start_update_task(UpdateActions actions, SpawnBlocking spawn_blocking, TaskTiming timing) {
  auto state = std::make_shared<TaskState>(
      TaskState{UpdateFlow(std::move(actions)), std::move(spawn_blocking), std::move(timing)});
  schedule_pass(std::move(state));  // the first pass comes at once, with no wait before it
}

}  // namespace dorvi::updates::task
