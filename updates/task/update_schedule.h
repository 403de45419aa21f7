#pragma once

// The schedule of the update checks: a pass (update_pass.h) at once, then a pass after
// every wait of six hours, for as long as the process lives. The wait begins when a pass ends, so
// the time a question stayed open adds to the gap between two checks. After a pass that installed
// an update and asked for the restart, nothing more is scheduled.

#include <chrono>
#include <functional>

#include "updates/task/update_pass.h"

namespace dorvi::updates::task {

inline constexpr std::chrono::seconds kCheckInterval{21600};

// Runs a job on a thread that may block for as long as the job likes (the shell's
// blocking pool). Jobs of one task never overlap: each schedules the next as its last act.
using SpawnBlocking = std::function<void(std::function<void()>)>;

struct ScheduleTiming {
  // Blocks the calling thread for the given time.
  std::function<void(std::chrono::seconds)> sleep;
  std::chrono::seconds interval = kCheckInterval;
};

// Asks the schedule for one pass at once, for the user (Check for Updates…); any thread. It
// does not move the six-hour rhythm. Passes never overlap: while one runs, a request is
// answered by it (when its check is still under way) or by a pass right after it.
using CheckNow = std::function<void()>;

// Starts the schedule and returns at once; any thread. Each pass runs as one job on
// `spawn_blocking` (it blocks on the network, on the user's answer and on the file system),
// and so does each wait. The result requests passes for the user.
CheckNow start_update_schedule(UpdateActions actions, SpawnBlocking spawn_blocking,
                               ScheduleTiming timing);

}  // namespace dorvi::updates::task
