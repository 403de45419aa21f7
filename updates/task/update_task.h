#pragma once

// The update task: a pass at once, then a pass after every wait of six hours, for as long
// as the process lives. The wait begins when a pass ends, so the time a question stayed
// open adds to the gap between two checks. After a pass that installed an update and asked
// for the restart, nothing more is scheduled.

#include <chrono>
#include <functional>

#include "updates/task/update_flow.h"

namespace dorvi::updates::task {

inline constexpr std::chrono::seconds kCheckInterval{21600};

// Runs a job on a thread that may block for as long as the job likes (the shell's
// blocking pool). Jobs of one task never overlap: each schedules the next as its last act.
using SpawnBlocking = std::function<void(std::function<void()>)>;

struct TaskTiming {
  // Blocks the calling thread for the given time.
  std::function<void(std::chrono::seconds)> sleep;
  std::chrono::seconds interval = kCheckInterval;
};

// Starts the task and returns at once; any thread. Each pass runs as one job on
// `spawn_blocking` (it blocks on the network, on the user's answer and on the file system),
// and so does each wait.
void start_update_task(UpdateActions actions, SpawnBlocking spawn_blocking, TaskTiming timing);

}  // namespace dorvi::updates::task
