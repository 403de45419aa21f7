#pragma once

#include <map>
#include <memory>

#include "platform/backend.h"

namespace dorvi::testing {

// A backend without a window system: records the windows it is asked for and runs the
// event loop as "ready, then the last window closed".
class FakeBackend final : public platform::Backend {
 public:
  struct Record {
    std::vector<platform::WindowSpec> windows;
    int run_count = 0;
    bool fail_windows = false;
    std::string fail_init;
  };

  explicit FakeBackend(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  std::expected<void, std::string> init(const platform::AppInfo&) override {
    if (!record_->fail_init.empty()) return std::unexpected(record_->fail_init);
    return {};
  }
  int run(std::function<void()> on_ready) override {
    ++record_->run_count;
    on_ready();
    return status_;
  }
  void quit(int status) override { status_ = status; }
  std::expected<std::shared_ptr<platform::Window>, std::string> create_window(
      platform::WindowSpec spec) override {
    if (record_->fail_windows) return std::unexpected("the web view could not be created");
    record_->windows.push_back(std::move(spec));
    return std::shared_ptr<platform::Window>();
  }
  std::shared_ptr<platform::Window> find_window(const std::string&) override { return nullptr; }
  void post(std::function<void()>) override {}

 private:
  std::shared_ptr<Record> record_;
  int status_ = 0;
};

}  // namespace dorvi::testing
