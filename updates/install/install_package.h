#pragma once

// Installs a verified update package over the installed application bundle.
//
// Blocking: runs on the installing thread (the update checks); the privileged replacement,
// when needed, waits for the user's answer to the system's credentials prompt.
//
// The installed application is never lost. The package is unpacked into a staging folder
// beside the install location (one file system, so every rename is atomic; the system's
// temporary folder may be a tmpfs) and swapped with the installed bundle in one step where
// the file system can exchange two paths, so a bundle that starts is at the install
// location at every moment, also when the process is killed. Elsewhere the installed
// bundle is renamed aside and put back when the new one cannot take its place. Only a real
// application bundle is replaced, and only by a package that is itself a bundle of the same
// application (bundle.h). When the user may not write beside the bundle, the package file
// and its signature go to the privileged helper, which verifies them again as root.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updates/install/file_ops.h"
#include "updates/install/install_error.h"
#include "updates/install/privileged_replace.h"
#include "updates/install/swap.h"

namespace dorvi::updates::install {

// What becomes of the previous bundle after a successful installation without administrator
// rights. Kept, it lies beside the install location, so that a new version that does not
// start can be replaced by it again (startup_check.h).
enum class PreviousBundle { remove, keep };

struct InstallEnvironment {
  FileOps& files;
  PrivilegedReplacer& privileged;
  // Where the package and its signature are written for the privileged helper: the
  // system's temporary folder.
  std::filesystem::path temp_root;
  std::function<bool(const std::filesystem::path&)> is_bundle;
  PreviousBundle previous_bundle = PreviousBundle::remove;
  // An installation that dpkg made (the app's bundle type is "deb"): the package is a .deb,
  // which only the privileged helper installs, with dpkg.
  bool system_package = false;
};

struct InstallOutcome {
  // With PreviousBundle::keep, after an installation without administrator rights: the previous
  // bundle, at "<backup directory>/current_app" beside the install location.
  std::optional<std::filesystem::path> previous;
};

// A package that passed verification, with what the privileged side needs to verify it
// again: the manifest's base64 signature text and the announced version.
struct VerifiedPackage {
  std::span<const std::byte> bytes;
  std::string_view signature_base64 = {};
  std::string_view version = {};
};

// With the real file system, the platform's privileged replacement, the system's temporary
// folder and the platform's bundle rule.
std::expected<InstallOutcome, InstallError> install_package(
    const VerifiedPackage& package, const std::filesystem::path& install_location,
    PreviousBundle previous_bundle = PreviousBundle::remove);

std::expected<InstallOutcome, InstallError> install_package(
    const VerifiedPackage& package, const std::filesystem::path& install_location,
    InstallEnvironment& env);

}  // namespace dorvi::updates::install
