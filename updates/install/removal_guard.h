#pragma once

// Removes a folder an installation made for itself (staging, a package handed to the
// privileged helper) when the installation ends, whichever way it ends, unless the folder
// was kept because it holds something the user may still need.
//
// On the installing thread, like the rest of the installation.

#include <filesystem>
#include <utility>

#include "updates/install/file_ops.h"

namespace dorvi::updates::install {

class RemovalGuard {
 public:
  RemovalGuard(FileOps& files, std::filesystem::path path)
      : files_(files), path_(std::move(path)) {}
  ~RemovalGuard() { remove_now(); }
  RemovalGuard(const RemovalGuard&) = delete;
  RemovalGuard& operator=(const RemovalGuard&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The folder stays where it is.
  void keep() { path_.clear(); }

  // Removes the folder before the end of the scope; later calls do nothing.
  void remove_now() {
    if (!path_.empty()) files_.remove_all(std::exchange(path_, {}));
  }

 private:
  FileOps& files_;
  std::filesystem::path path_;
};

}  // namespace dorvi::updates::install
