#pragma once

// Watching a folder for changes that others make in it (a package manager replacing the
// app's files), for the app to notice that it was replaced under itself.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorvi::platform {

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

// Watches `folder` (not its subfolders); with `only_name`, only changes to the entry of that
// name count. `changed` runs on the main thread once the folder has been quiet for `settle`
// after a change that counts, so the many writes of one installation make one call. The
// watch ends when the returned object is destroyed, which cancels a pending call. Nothing
// when the folder cannot be watched. Main thread.
std::unique_ptr<FolderWatch> watch_folder(const std::string& folder,
                                          std::optional<std::string> only_name,
                                          std::chrono::milliseconds settle,
                                          std::function<void()> changed);

}  // namespace dorvi::platform
