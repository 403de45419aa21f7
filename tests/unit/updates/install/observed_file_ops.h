#pragma once

// The real file system with a say before each step, for the installation tests that make a
// chosen step fail or end the process at a chosen step.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "updates/install/file_ops.h"

namespace dorvi::updates::install::testing {

class ObservedFileOps : public FileOps {
 public:
  enum class Step { rename, remove_all, exists, make_temp_dir, touch, exchange, checkpoint };
  // Called before every step with the step, its 1-based count among steps of its kind and
  // its (first) path; an error it returns is the step's result instead of the real call's
  // (exists and checkpoint have no error to give and go on).
  using Before = std::function<std::error_code(Step step, int nth, const std::filesystem::path&)>;

  explicit ObservedFileOps(Before before) : before_(std::move(before)) {}

  std::error_code rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    if (auto error = ask(Step::rename, from)) return error;
    return real_.rename(from, to);
  }
  std::error_code remove_all(const std::filesystem::path& path) override {
    if (auto error = ask(Step::remove_all, path)) return error;
    return real_.remove_all(path);
  }
  bool exists(const std::filesystem::path& path) override {
    ask(Step::exists, path);
    return real_.exists(path);
  }
  std::expected<std::filesystem::path, std::error_code> make_temp_dir(
      const std::filesystem::path& parent, std::string_view prefix) override {
    if (auto error = ask(Step::make_temp_dir, parent)) return std::unexpected(error);
    return real_.make_temp_dir(parent, prefix);
  }
  std::error_code touch(const std::filesystem::path& path) override {
    if (auto error = ask(Step::touch, path)) return error;
    return real_.touch(path);
  }
  std::error_code exchange(const std::filesystem::path& a,
                           const std::filesystem::path& b) override {
    if (auto error = ask(Step::exchange, a)) return error;
    return real_.exchange(a, b);
  }
  void checkpoint(std::string_view) override { ask(Step::checkpoint, {}); }

 private:
  std::error_code ask(Step step, const std::filesystem::path& path) {
    return before_(step, ++counts_[step], path);
  }

  SystemFileOps real_;
  Before before_;
  std::map<Step, int> counts_;
};

}  // namespace dorvi::updates::install::testing
