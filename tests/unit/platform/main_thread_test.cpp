#include "platform/gtk/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "base/c_deleter.h"

namespace dorvi::platform::gtk {
namespace {

// Where a task ran and where what it captured was released.
struct Seen {
  std::optional<std::thread::id> ran_on;
  std::optional<std::thread::id> released_on;
};

// A task that notes both on `seen`; it holds the only reference to its probe.
std::function<void()> noting_task(Seen& seen) {
  std::shared_ptr<Seen> probe(&seen, [](Seen* s) { s->released_on = std::this_thread::get_id(); });
  return [probe = std::move(probe)] { probe->ran_on = std::this_thread::get_id(); };
}

void iterate_until(const std::optional<std::thread::id>& released) {
  while (!released) g_main_context_iteration(nullptr, TRUE);
}

TEST(InvokeOnMain, OnTheMainThreadRunsAtOnce) {
  Seen seen;
  invoke_on_main(noting_task(seen));
  EXPECT_EQ(seen.ran_on, std::this_thread::get_id());
  EXPECT_EQ(seen.released_on, std::this_thread::get_id());
}

// While nobody iterates the main loop (before it starts, after it ends) a worker's task
// waits for the main thread instead of running on the worker.
TEST(InvokeOnMain, FromAWorkerRunsAndEndsOnTheMainThreadOnly) {
  Seen seen;
  std::thread worker([&] { invoke_on_main(noting_task(seen)); });
  worker.join();
  EXPECT_FALSE(seen.ran_on);
  EXPECT_FALSE(seen.released_on);

  iterate_until(seen.released_on);
  EXPECT_EQ(seen.ran_on, std::this_thread::get_id());
  EXPECT_EQ(seen.released_on, std::this_thread::get_id());
}

TEST(InvokeOnMain, FromAWorkerWhileTheLoopRuns) {
  struct Run {
    Seen seen;
    base::CHandle<GMainLoop, g_main_loop_unref> loop{g_main_loop_new(nullptr, FALSE)};
    std::thread worker;
  } run;
  // The worker starts from inside the running loop.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        r->worker = std::thread([r] {
          invoke_on_main(noting_task(r->seen));
          invoke_on_main([r] { g_main_loop_quit(r->loop.get()); });
        });
        return G_SOURCE_REMOVE;
      },
      &run);
  g_main_loop_run(run.loop.get());
  run.worker.join();
  iterate_until(run.seen.released_on);
  EXPECT_EQ(run.seen.ran_on, std::this_thread::get_id());
  EXPECT_EQ(run.seen.released_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace dorvi::platform::gtk
