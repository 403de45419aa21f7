// The end of the event loop while a worker keeps handing work to the main thread: the
// worker's tasks reach the backend until the loop ends and are dropped afterwards, and the
// backend is never handed anything once it is gone. Under ThreadSanitizer and
// AddressSanitizer these runs also show a race on the backend pointer or a use of the
// destroyed backend.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/builder.h"

namespace dorvi::shell {
namespace {

// What the backend saw, kept beyond its life.
struct LoopRecord {
  std::mutex mutex;
  int posted_after_end = 0;  // tasks handed to the backend after its destruction
  bool destroyed = false;
  std::thread::id loop_thread;
};

// An event loop that is a queue of tasks run on the thread that called run().
class QueueBackend final : public platform::Backend {
 public:
  explicit QueueBackend(std::shared_ptr<LoopRecord> record) : record_(std::move(record)) {}
  ~QueueBackend() override {
    std::lock_guard lock(record_->mutex);
    record_->destroyed = true;
  }

  std::expected<void, std::string> init(const platform::AppInfo&) override { return {}; }

  int run(std::function<void()> on_ready) override {
    record_->loop_thread = std::this_thread::get_id();
    on_ready();
    while (!quitting_) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
    return status_;
  }

  void quit(int status) override {
    status_ = status;
    quitting_ = true;
  }

  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(record_->mutex);
      if (record_->destroyed) {
        ++record_->posted_after_end;
        return;
      }
    }
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    ready_.notify_one();
  }

  std::expected<std::shared_ptr<platform::Window>, std::string> create_window(
      platform::WindowSpec) override {
    return std::unexpected("no windows here");
  }
  std::shared_ptr<platform::Window> find_window(const std::string&) override { return nullptr; }

 private:
  std::shared_ptr<LoopRecord> record_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool quitting_ = false;  // main thread only
  int status_ = 0;
};

// A worker that hands a counting task to the main thread over and over through the app's
// handle, from before the loop ends until it is told to stop.
class PostingWorker {
 public:
  explicit PostingWorker(AppHandle handle)
      : thread_([this, handle] {
          while (!stop_) {
            handle.run_on_main([this] { ++ran_; });
            handle.with_window("main", [](platform::Window&) {});
            ++attempts_;
          }
        }) {}
  ~PostingWorker() {
    stop_ = true;
    thread_.join();
  }

  int ran() const { return ran_; }
  // Returns once the worker has tried `more` further times.
  void wait_for_attempts(int more) const {
    const int target = attempts_ + more;
    while (attempts_ < target) std::this_thread::yield();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<int> attempts_ = 0;
  std::atomic<int> ran_ = 0;
  std::thread thread_;  // last: starts once the counters exist
};

struct EndCase {
  const char* name;
  bool restart;  // the worker asks for a restart instead of an exit
  int status;    // what the run returns
};

class QuitHandOver : public testing::TestWithParam<EndCase> {};

TEST_P(QuitHandOver, AWorkerPostingWhileTheLoopEndsNeverReachesTheGoneBackend) {
  const EndCase& c = GetParam();
  auto record = std::make_shared<LoopRecord>();
  std::unique_ptr<PostingWorker> worker;
  std::atomic<int> relaunches = 0;
  bool relaunched_after_the_backend = false;
  std::thread::id relaunch_thread;
  std::thread ender;

  Builder builder([record] { return std::make_unique<QueueBackend>(record); });
  builder.setup([&](App& app) -> std::expected<void, std::string> {
    worker = std::make_unique<PostingWorker>(app.handle());
    // A second worker ends the loop once the first one's tasks are arriving.
    ender = std::thread([&, handle = app.handle()] {
      worker->wait_for_attempts(200);
      if (c.restart) {
        handle.restart([&] {
          ++relaunches;
          relaunch_thread = std::this_thread::get_id();
          std::lock_guard lock(record->mutex);
          relaunched_after_the_backend = record->destroyed;
        });
      } else {
        handle.exit(c.status);
      }
    });
    return {};
  });

  EXPECT_EQ(builder.run(AppContext{}), c.status);
  ender.join();
  ASSERT_TRUE(worker);
  {
    std::lock_guard lock(record->mutex);
    EXPECT_TRUE(record->destroyed);
  }
  EXPECT_GT(worker->ran(), 0) << "no task reached the loop while it ran";
  const int ran_at_end = worker->ran();
  // The barrier: the worker has gone on posting well past the end of the loop.
  worker->wait_for_attempts(1000);
  EXPECT_EQ(worker->ran(), ran_at_end) << "a task ran after the loop ended";
  worker.reset();
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->posted_after_end, 0);
  EXPECT_EQ(relaunches, c.restart ? 1 : 0);
  if (c.restart) {
    EXPECT_TRUE(relaunched_after_the_backend) << "the relaunch ran before the shell cleaned up";
    EXPECT_EQ(relaunch_thread, record->loop_thread);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, QuitHandOver,
                         testing::Values(EndCase{"exit", false, 7}, EndCase{"restart", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvi::shell
