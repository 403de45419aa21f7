/*
 * Turns an executable's path into the directory an update would replace, and judges by a
 * directory's contents whether it is an application bundle. These are separate steps:
 * install_location_for does not itself test its result with is_application_bundle. The bundle
 * checks answer false, with no reason given, when something is missing.
 */
#include "updates/install/bundle.h"

#include <fstream>
#include <string>

#include "dorvi/build_settings.h"
#include "updates/manifest/platform_names.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

std::expected<fs::path, InstallError> install_location_for(const fs::path& executable) {
  // The updater's rule, for the installer's callers; a path without a file name has none.
  if (!executable.has_filename()) return std::unexpected(install_path_unknown_error());
  auto location = updates::install_location_for(executable);
  if (!location) return std::unexpected(install_path_unknown_error());
  return *location;
}

bool is_linux_bundle(const fs::path& dir, std::string_view identifier) {
  std::error_code ec;
  // Links are not followed, so a symbolic link to a bundle is refused, and so is a linked marker
  // file below.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return false;
  const fs::path marker = dir / kBundleMarkerName;
  if (!fs::is_regular_file(fs::symlink_status(marker, ec))) return false;
  std::ifstream in(marker, std::ios::binary);
  std::string line;
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line == identifier;
}

bool is_macos_bundle(const fs::path& dir) {
  std::error_code ec;
  return dir.extension() == ".app" && fs::is_directory(fs::symlink_status(dir, ec)) &&
         fs::is_regular_file(dir / "Contents" / "Info.plist", ec) &&
         fs::is_directory(dir / "Contents" / "MacOS", ec);
}

bool is_application_bundle(const fs::path& dir) {
#if defined(__APPLE__)
  return is_macos_bundle(dir);
#else
  return is_linux_bundle(dir, dorvi::build::identifier);
#endif
}

}  // namespace dorvi::updates::install
