#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace dorvi::shell {

// The asynchronous run time: a fixed set of worker threads for short tasks, and a pool
// for blocking tasks (a dialog that waits for the user, a long sleep) that grows with
// demand so a blocked task never starves the workers. Threads are created on first use and
// live until the process ends; tasks are never cancelled.
class Runtime {
 public:
  // The process-wide run time, created on first use. Safe from any thread.
  static Runtime& instance();

  // Queues `task` for a worker thread.
  void spawn(std::function<void()> task);
  // Runs `task` on a thread of the blocking pool; it may block for as long as it likes.
  void spawn_blocking(std::function<void()> task);

 private:
  Runtime() = default;
  void ensure_workers();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> queue_;
  bool workers_started_ = false;

  std::condition_variable blocking_ready_;
  std::deque<std::function<void()>> blocking_queue_;
  int idle_blocking_threads_ = 0;
};

}  // namespace dorvi::shell
