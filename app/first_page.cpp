/*
 * A small state machine that ends once settled_ is empty; page loads after that change nothing.
 */
#include "app/first_page.h"

#include <utility>

namespace dorvi::app {

FirstPageWatch::FirstPageWatch(std::function<void()> settled) : settled_(std::move(settled)) {}

bool FirstPageWatch::page_load(platform::PageLoad stage, Page page) {
  if (is_settled()) return false;
  const bool app_page = page == Page::app_own;
  if (stage == platform::PageLoad::Started) {
    leaving_ = !app_page;
    return false;
  }
  if (!app_page) {
    settle();
    return false;
  }
  leaving_ = false;
  // The time ran out while another page was on its way, and the startup page loaded again instead.
  if (time_passed_) settle();
  return !std::exchange(timer_started_, true);
}

void FirstPageWatch::check_time_passed() {
  time_passed_ = true;
  if (!leaving_) settle();
}

void FirstPageWatch::settle() {
  // Emptied before the call, so settling again calls nothing.
  if (auto settled = std::exchange(settled_, nullptr)) settled();
}

}  // namespace dorvi::app
