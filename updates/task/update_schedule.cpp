#include "updates/task/update_schedule.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "base/free_memory.h"

namespace dorvi::updates::task {

namespace {

// Shared by the jobs of one schedule. The scheduled passes follow each other through the pool's
// queue; a pass the user asks for runs as a job of its own. `running` makes sure only one
// pass at a time touches the UpdatePass (and its dismissed version): a scheduled pass that comes
// due meanwhile waits for it, a request of the user is left to the running pass.
struct ScheduleState {
  explicit ScheduleState(UpdateActions actions, SpawnBlocking spawn, ScheduleTiming timing)
      : pass(std::move(actions)), spawn_blocking(std::move(spawn)), timing(std::move(timing)) {}

  UpdatePass pass;
  SpawnBlocking spawn_blocking;
  ScheduleTiming timing;

  std::mutex mutex;
  std::condition_variable idle;
  bool running = false;       // a pass holds the UpdatePass
  bool user_waiting = false;  // the user asked and has not been answered yet
  bool restarting = false;    // an update was installed: no pass runs any more
};

enum class Kind { Scheduled, ForTheUser };

void schedule_pass(std::shared_ptr<ScheduleState> state);
void spawn_user_pass(const std::shared_ptr<ScheduleState>& state);

// Runs one pass once the UpdatePass is free. Returns false when no pass ran.
bool run_pass(const std::shared_ptr<ScheduleState>& state, Kind kind) {
  {
    std::unique_lock lock(state->mutex);
    if (kind == Kind::Scheduled) {
      state->idle.wait(lock, [&] { return !state->running; });
    } else if (state->running || !state->user_waiting) {
      return false;  // the running pass, or the one that already ran, answers the user
    }
    if (state->restarting) return false;
    state->running = true;
  }
  // Asked after the server has answered, so that a request made during the check is
  // answered by this very pass.
  bool for_the_user = false;
  const auto user_is_waiting = [&state, &for_the_user] {
    std::lock_guard lock(state->mutex);
    for_the_user = std::exchange(state->user_waiting, false);
    return for_the_user;
  };
  const PassOutcome outcome = state->pass.run(user_is_waiting);
  // The HTTP and TLS libraries' buffers of the pass are freed, but would stay with the
  // process for the hours until the next one.
  base::release_free_memory();
  // Whether the user saw something of this pass: its answer, or the question.
  const bool user_saw_it =
      for_the_user || outcome == PassOutcome::Declined || outcome == PassOutcome::InstallFailed;
  bool ask_again = false;
  {
    std::lock_guard lock(state->mutex);
    state->running = false;
    if (outcome == PassOutcome::Restarting) state->restarting = true;
    // A request made while the question or an answer was on screen was answered by it; one
    // that came too late for a silent pass gets a pass of its own.
    ask_again = state->user_waiting && !user_saw_it && !state->restarting;
    if (!ask_again) state->user_waiting = false;
  }
  state->idle.notify_all();
  if (ask_again) spawn_user_pass(state);
  return outcome != PassOutcome::Restarting;
}

void spawn_user_pass(const std::shared_ptr<ScheduleState>& state) {
  state->spawn_blocking([state] { (void)run_pass(state, Kind::ForTheUser); });
}

void schedule_wait(std::shared_ptr<ScheduleState> state) {
  auto spawn = state->spawn_blocking;
  spawn([state = std::move(state)]() mutable {
    try {
      state->timing.sleep(state->timing.interval);
    } catch (...) {
      // A clock that cannot wait would turn the schedule into a loop against the update
      // server; stopping is the quieter failure.
      return;
    }
    schedule_pass(std::move(state));
  });
}

void schedule_pass(std::shared_ptr<ScheduleState> state) {
  auto spawn = state->spawn_blocking;
  spawn([state = std::move(state)]() mutable {
    if (!run_pass(state, Kind::Scheduled)) return;
    schedule_wait(std::move(state));
  });
}

}  // namespace

CheckNow start_update_schedule(UpdateActions actions, SpawnBlocking spawn_blocking,
                               ScheduleTiming timing) {
  auto state = std::make_shared<ScheduleState>(std::move(actions), std::move(spawn_blocking),
                                               std::move(timing));
  schedule_pass(state);  // the first pass comes at once, with no wait before it
  return [state] {
    {
      std::lock_guard lock(state->mutex);
      if (state->restarting) return;
      state->user_waiting = true;
      if (state->running) return;  // the running pass or the one after it answers
    }
    spawn_user_pass(state);
  };
}

}  // namespace dorvi::updates::task
