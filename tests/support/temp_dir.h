// A temporary directory for one test. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace dorvi::test_support {

// A fresh directory under the system's temporary folder (or under `parent`), removed with
// everything in it when the object goes away, even what a test made read-only or
// immutable. Throws std::system_error when the directory cannot be made.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace dorvi::test_support
