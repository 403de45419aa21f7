#pragma once

// Installs a verified update package over the installed application bundle.
//
// Blocking: runs on the installing thread (the update task); the privileged replacement,
// when needed, waits for the user's answer to the system's credentials prompt.
//
// The installed application is never lost: it is only ever renamed aside, and put back
// when the new bundle cannot take its place. Only a real application bundle is replaced,
// and only by a package that is itself a bundle of the same application (bundle.h).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "updates/install/file_ops.h"
#include "updates/install/install_error.h"
#include "updates/install/privileged_replace.h"

namespace dorvi::updates::install {

// Short name of the application in the temporary directories' prefixes
// ("dorvi_current_app", "dorvi_updated_app").
inline constexpr std::string_view kShortName = "dorvi";

struct InstallEnvironment {
  FileOps& files;
  PrivilegedReplacer& privileged;
  // Where the backup and extraction directories are made: the system's temporary folder.
  std::filesystem::path temp_root;
  std::function<bool(const std::filesystem::path&)> is_bundle;
};

// With the real file system, the platform's privileged replacement, the system's temporary
// folder and the platform's bundle rule.
std::expected<void, InstallError> install_package(std::span<const std::byte> package,
                                                  const std::filesystem::path& install_location);

std::expected<void, InstallError> install_package(std::span<const std::byte> package,
                                                  const std::filesystem::path& install_location,
                                                  InstallEnvironment& env);

}  // namespace dorvi::updates::install
