#pragma once

// Test helper: runs a program with an argument vector (no shell), bounded in time, and
// returns its exit status and what it wrote.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dorvi::tools::testing {

struct ProcessResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `env` entries are set on top of the test's own environment (an empty value unsets).
// The program is stopped after `timeout_seconds`.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          int timeout_seconds = 120);

// A fresh directory under the temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string slurp(const std::filesystem::path& path);
void spit(const std::filesystem::path& path, const std::string& content);

}  // namespace dorvi::tools::testing
