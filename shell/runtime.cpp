/*
 * Runs queued callables on two kinds of detached threads that share one mutex. spawn starts two
 * workers on first use and feeds them through queue_; spawn_blocking wakes an idle thread or
 * starts another, and such a thread ends after ten idle seconds. Tasks run with the mutex
 * released, so they may queue further tasks.
 */
#include "shell/runtime.h"

#include <chrono>
#include <thread>

namespace dorvi::shell {

namespace {
constexpr int kWorkers = 2;
// An idle blocking thread waits this long for more work before it ends.
constexpr auto kBlockingIdle = std::chrono::seconds(10);
}  // namespace

Runtime& Runtime::instance() {
  // Never destroyed: detached threads may still be waiting in it when the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::ensure_workers() {
  if (workers_started_) return;
  // Read and set while spawn holds mutex_, so two first calls cannot start two sets of workers.
  workers_started_ = true;
  for (int i = 0; i < kWorkers; ++i) {
    std::thread([this] {
      while (true) {
        std::function<void()> task;
        {
          std::unique_lock lock(mutex_);
          work_ready_.wait(lock, [this] { return !queue_.empty(); });
          task = std::move(queue_.front());
          queue_.pop_front();
        }
        task();
      }
    }).detach();
  }
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ensure_workers();
    queue_.push_back(std::move(task));
  }
  work_ready_.notify_one();
}

void Runtime::spawn_blocking(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  blocking_queue_.push_back(std::move(task));
  if (idle_blocking_threads_ > 0) {
    lock.unlock();
    blocking_ready_.notify_one();
    return;
  }
  std::thread([this] {
    std::unique_lock lock(mutex_);
    while (true) {
      if (blocking_queue_.empty()) {
        ++idle_blocking_threads_;
        // wait_for returns the predicate's final value, so a task that arrives just at the timeout
        // is still run. The count changes only under the lock, so spawn_blocking never counts a
        // thread that is leaving.
        const bool woke = blocking_ready_.wait_for(lock, kBlockingIdle,
                                                   [this] { return !blocking_queue_.empty(); });
        --idle_blocking_threads_;
        if (!woke) return;
      }
      auto task = std::move(blocking_queue_.front());
      blocking_queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }).detach();
}

}  // namespace dorvi::shell
