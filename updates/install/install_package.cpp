#include "updates/install/install_package.h"

#include <cerrno>
#include <string>

#include "updates/install/bundle.h"
#include "updates/install/extract_package.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupName = "current_app";

bool is_permission_error(std::error_code ec) {
  return ec == std::errc::operation_not_permitted || ec == std::errc::permission_denied;
}

// The two temporary directories of one installation, removed when it ends. The backup
// directory is kept only when it holds the previous application that could not be put back.
class TempDirs {
 public:
  explicit TempDirs(FileOps& files) : files_(files) {}
  ~TempDirs() {
    if (!extraction.empty()) files_.remove_all(extraction);
    if (!backup.empty() && !keep_backup) files_.remove_all(backup);
  }
  TempDirs(const TempDirs&) = delete;
  TempDirs& operator=(const TempDirs&) = delete;

  fs::path backup;
  fs::path extraction;
  bool keep_backup = false;

 private:
  FileOps& files_;
};

#if defined(__APPLE__)
// The platform layer supplies the AppleScript runner; until it does, refuse.
PrivilegedReplacer& platform_privileged_replacer() {
  static AppleScriptReplacer replacer{nullptr};
  return replacer;
}
#else
PrivilegedReplacer& platform_privileged_replacer() {
  static PkexecReplacer replacer;
  return replacer;
}
#endif

// Moves the new bundle in after the installed one was moved aside; puts the installed one
// back when that fails.
std::expected<void, InstallError> move_into_place(FileOps& files, TempDirs& dirs,
                                                  const fs::path& install_location,
                                                  const fs::path& aside) {
  if (files.exists(install_location)) files.remove_all(install_location);
  const std::error_code move_ec = files.rename(dirs.extraction, install_location);
  if (!move_ec) return {};
  const std::error_code restore_ec = files.rename(aside, install_location);
  InstallError error = file_system_error("Cannot move the new app into place at",
                                         install_location.string(), move_ec);
  if (restore_ec) {
    dirs.keep_backup = true;
    error.message += "; the previous app could not be put back (" + restore_ec.message() +
                     ") and is kept at " + aside.string();
  }
  return std::unexpected(error);
}

}  // namespace

std::expected<void, InstallError> install_package(std::span<const std::byte> package,
                                                  const fs::path& install_location) {
  SystemFileOps files;
  std::error_code ec;
  fs::path temp_root = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(file_system_error("Cannot find the temporary folder", "", ec));
  InstallEnvironment env{files, platform_privileged_replacer(), temp_root, is_application_bundle};
  return install_package(package, install_location, env);
}

std::expected<void, InstallError> install_package(std::span<const std::byte> package,
                                                  const fs::path& install_location,
                                                  InstallEnvironment& env) {
  if (install_location.empty()) return std::unexpected(install_path_unknown_error());
  if (!env.is_bundle(install_location)) {
    return std::unexpected(not_a_bundle_error("The install location", install_location.string()));
  }

  TempDirs dirs(env.files);
  const std::string short_name(kShortName);
  auto backup = env.files.make_temp_dir(env.temp_root, short_name + "_current_app");
  if (!backup)
    return std::unexpected(
        file_system_error("Cannot create a directory in", env.temp_root.string(), backup.error()));
  dirs.backup = *backup;
  auto extraction = env.files.make_temp_dir(env.temp_root, short_name + "_updated_app");
  if (!extraction) {
    return std::unexpected(file_system_error("Cannot create a directory in", env.temp_root.string(),
                                             extraction.error()));
  }
  dirs.extraction = *extraction;

  if (auto extracted = extract_package(package, dirs.extraction); !extracted) return extracted;
  if (!env.is_bundle(dirs.extraction)) {
    return std::unexpected(
        not_a_bundle_error("The update package", "it lacks the bundle marker of this application"));
  }

  const fs::path aside = dirs.backup / kBackupName;
  const std::error_code aside_ec = env.files.rename(install_location, aside);
  if (!aside_ec) {
    if (auto moved = move_into_place(env.files, dirs, install_location, aside); !moved)
      return moved;
  } else if (is_permission_error(aside_ec)) {
    // The user may not write where the bundle lives: ask for administrator rights. The
    // installed bundle is set aside beside itself, where only the privileged side can write.
    if (!env.privileged.replace(install_location, dirs.extraction,
                                aside_path_for(install_location))) {
      return std::unexpected(move_failed_error());
    }
  } else {
    return std::unexpected(file_system_error("Cannot move the installed app aside from",
                                             install_location.string(), aside_ec));
  }

  // A fresh modification time tells the desktop (and Launch Services) that the app changed.
  env.files.touch(install_location);
  return {};
}

}  // namespace dorvi::updates::install
