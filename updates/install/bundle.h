#pragma once

// What an application bundle is, and which directory an installation replaces.
//
// A Linux bundle is a self-contained directory that holds the application's executable,
// its resources, the privileged install helper (tools/dorvi-install-helper) and a marker
// file named ".dorvi-bundle" at its top. The marker's first line is the application's
// identifier (dorvi::build::identifier); a trailing line break is allowed. Only a
// directory carrying that marker is ever replaced by an update, so that an executable
// installed loose (for example in /usr/bin) never makes the updater replace the directory
// around it.
//
// A macOS bundle is a "Name.app" directory with "Contents/Info.plist" and
// "Contents/MacOS".

#include <expected>
#include <filesystem>
#include <string_view>

#include "updates/install/install_error.h"

namespace dorvi::updates::install {

inline constexpr std::string_view kBundleMarkerName = ".dorvi-bundle";
inline constexpr std::string_view kInstallHelperPath = "tools/dorvi-install-helper";

// The install location for a running executable: its directory, or, when that directory's
// path contains "Contents/MacOS", the directory two levels up (the ".app" bundle).
// InstallPathUnknown when the path has no parent directory.
std::expected<std::filesystem::path, InstallError> install_location_for(
    const std::filesystem::path& executable);

// True when `dir` holds a marker file whose first line is `identifier`.
bool is_linux_bundle(const std::filesystem::path& dir, std::string_view identifier);

// True when `dir` is named "*.app" and has Contents/Info.plist and Contents/MacOS.
// macOS only: compiled on Linux, where is_application_bundle never calls it.
bool is_macos_bundle(const std::filesystem::path& dir);

// The check for the platform this build runs on, with this build's identifier.
bool is_application_bundle(const std::filesystem::path& dir);

}  // namespace dorvi::updates::install
