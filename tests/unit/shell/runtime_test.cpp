#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

namespace dorvi::shell {
namespace {

TEST(Runtime, BlockingTasksDoNotStarveTheWorkers) {
  auto& runtime = Runtime::instance();
  std::latch release(1);
  std::latch blocked(4);
  for (int i = 0; i < 4; ++i) {
    runtime.spawn_blocking([&] {
      blocked.count_down();
      release.wait();
    });
  }
  blocked.wait();  // four blocking tasks hold four pool threads at once
  std::promise<std::thread::id> ran;
  runtime.spawn([&] { ran.set_value(std::this_thread::get_id()); });
  auto future = ran.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
  release.count_down();
}

}  // namespace
}  // namespace dorvi::shell
