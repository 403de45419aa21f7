#pragma once

// What this build is: OS and architecture names used in platform keys and URL templates,
// the bundle type name read from the package-kind marker, and the install location rule.

#include <expected>
#include <filesystem>
#include <string_view>

#include "updates/update_error.h"

namespace dorvi::updates {

// "linux", "darwin" or "windows"; UnsupportedSystem elsewhere.
std::expected<std::string_view, UpdateError> os_name();

// "x86", "x86_64", "arm" or "aarch64"; UnsupportedArchitecture elsewhere.
std::expected<std::string_view, UpdateError> architecture_name();

// Maps a 27-character package-kind marker to its bundle type name by its last three
// characters: DEB deb, RPM rpm, APP appimage, MSI msi, NSS nsis; anything else (and a
// marker of another length) app.
std::string_view bundle_type_for_marker(std::string_view marker);

// The marker this binary carries. Packaging tools may patch its bytes in the built file,
// so it is read at run time rather than folded in at compile time.
std::string_view package_kind_marker();

// The bundle type name of this binary.
std::string_view bundle_type_name();

// The directory an installation replaces: the executable's parent directory, or its
// grandparent when the parent's path contains "Contents/MacOS" (a macOS bundle).
std::expected<std::filesystem::path, UpdateError> install_location_for(
    const std::filesystem::path& executable);

// The running executable's absolute path, from the operating system.
std::expected<std::filesystem::path, UpdateError> running_executable_path();

}  // namespace dorvi::updates
