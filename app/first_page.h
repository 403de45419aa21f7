#pragma once

#include <chrono>
#include <functional>

#include "platform/backend.h"

namespace dorvi::app {

// How long after the startup page has loaded its reachability check has surely ended: the
// check gives up after six seconds, and it starts before the page's load event.
inline constexpr std::chrono::milliseconds kStartupCheckLimit{7000};

// Tells once that the main window's first page is up, so that work that can wait (the first
// update check and what it needs) does not compete with the way to it: when a page outside
// the app's own pages has finished loading (the dashboard, or its failure), or when the
// startup page has been up for longer than its check takes without the window leaving it (the
// no-internet screen is then up). Main thread.
class FirstPageWatch {
 public:
  // Whose page loads: one of the app's own pages (the startup page), or any other.
  enum class Page { app_own, other };

  // `settled` is called at most once.
  explicit FirstPageWatch(std::function<void()> settled);

  // A top document of the window started or finished loading. True once, when the startup
  // page has first loaded: the caller then calls check_time_passed() after
  // kStartupCheckLimit.
  [[nodiscard]] bool page_load(platform::PageLoad stage, Page page);
  // The startup page's check has had all its time.
  void check_time_passed();

  bool is_settled() const { return settled_ == nullptr; }

 private:
  void settle();

  std::function<void()> settled_;
  bool timer_started_ = false;
  bool leaving_ = false;  // a page outside the app's own is on its way
  bool time_passed_ = false;
};

}  // namespace dorvi::app
