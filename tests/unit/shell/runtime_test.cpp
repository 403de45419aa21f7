#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <memory>
#include <thread>

namespace dorvi::shell {
namespace {

TEST(Runtime, BlockingTasksDoNotStarveTheWorkers) {
  auto& runtime = Runtime::instance();
  // Shared with the tasks: they may still be leaving release->wait() after the test ends.
  auto release = std::make_shared<std::latch>(1);
  auto blocked = std::make_shared<std::latch>(4);
  for (int i = 0; i < 4; ++i) {
    runtime.spawn_blocking([release, blocked] {
      blocked->count_down();
      release->wait();
    });
  }
  blocked->wait();  // four blocking tasks hold four pool threads at once
  std::promise<std::thread::id> ran;
  runtime.spawn([&] { ran.set_value(std::this_thread::get_id()); });
  auto future = ran.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
  release->count_down();
}

}  // namespace
}  // namespace dorvi::shell
