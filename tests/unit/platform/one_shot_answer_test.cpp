#include "platform/one_shot_answer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dorvi::platform {
namespace {

// Stands for the web engine's request: records the thread that releases it.
struct Released {
  std::mutex mutex;
  std::optional<std::thread::id> on;
};
struct ReleaseOnDrop {
  void operator()(Released* r) const {
    std::lock_guard lock(r->mutex);
    r->on = std::this_thread::get_id();
  }
};
using Request = std::unique_ptr<Released, ReleaseOnDrop>;

// The main loop: tasks posted from any thread, run (and destroyed) by the test's thread.
struct MainLoop {
  std::mutex mutex;
  std::vector<std::function<void()>> tasks;
  PostToMain post() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    };
  }
  void run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(tasks);
    }
    for (auto& task : now) task();
  }
};

enum class Worker { AnswersOnce, AnswersTwice, NeverAnswers };

TEST(OneShotAnswer, TheRequestIsAlwaysReleasedOnTheMainThreadAndFinishedOnce) {
  for (Worker worker : {Worker::AnswersOnce, Worker::AnswersTwice, Worker::NeverAnswers}) {
    SCOPED_TRACE(static_cast<int>(worker));
    Released released;
    MainLoop loop;
    std::vector<std::optional<std::string>> finished;
    auto respond = one_shot_answer<Request, std::string>(
        Request(&released), loop.post(), [&](Request& request, std::optional<std::string> answer) {
          EXPECT_TRUE(request);
          finished.push_back(std::move(answer));
        });
    // The worker's task owns the only callback and ends on the worker, as the run time's
    // tasks do.
    std::thread([respond = std::move(respond), worker]() mutable {
      if (worker != Worker::NeverAnswers) respond("body");
      if (worker == Worker::AnswersTwice) respond("again");
      respond = nullptr;
    }).join();
    {
      std::lock_guard lock(released.mutex);
      EXPECT_FALSE(released.on) << "released before the main thread finished it";
    }
    loop.run();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0],
              worker == Worker::NeverAnswers ? std::nullopt : std::optional<std::string>("body"));
    EXPECT_EQ(released.on, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace dorvi::platform
