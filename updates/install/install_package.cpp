#include "updates/install/install_package.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "updates/install/bundle.h"
#include "updates/install/extract_package.h"
#include "updates/install/removal_guard.h"
#include "updates/manifest/platform_names.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupName = "current_app";

bool is_permission_error(std::error_code ec) {
  return ec == std::errc::operation_not_permitted || ec == std::errc::permission_denied;
}

#if defined(__APPLE__)
PrivilegedReplacer& platform_privileged_replacer() {
  static RefusingReplacer replacer;
  return replacer;
}
#else
PrivilegedReplacer& platform_privileged_replacer() {
  static PkexecReplacer replacer;
  return replacer;
}
#endif

std::error_code write_whole(const fs::path& path, std::span<const std::byte> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code ec;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = {errno, std::system_category()};
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !ec) ec = {errno, std::system_category()};
  return ec;
}

// The user may not write beside the bundle: hand the package file and its signature to
// the privileged side, which checks them again as root before it installs anything.
std::expected<InstallOutcome, InstallError> install_with_privileges(
    const VerifiedPackage& package, const fs::path& install_location, InstallEnvironment& env) {
  if (package.signature_base64.empty() || package.version.empty())
    return std::unexpected(move_failed_error());
  auto dir = env.files.make_temp_dir(env.temp_root, std::string(kShortName) + "_package");
  if (!dir) {
    return std::unexpected(
        file_system_error("Cannot create a directory in", env.temp_root.string(), dir.error()));
  }
  const RemovalGuard remove_dir(env.files, *dir);
  const PrivilegedRequest request{install_location,
                                  *dir / (env.system_package ? "package.deb" : "package.tar.gz"),
                                  *dir / "package.sig", std::string(package.version)};
  if (auto ec = write_whole(request.package_file, package.bytes))
    return std::unexpected(file_system_error("Cannot write", request.package_file.string(), ec));
  if (auto ec =
          write_whole(request.signature_file, std::as_bytes(std::span(package.signature_base64))))
    return std::unexpected(file_system_error("Cannot write", request.signature_file.string(), ec));
  if (!env.privileged.replace(request)) return std::unexpected(move_failed_error());
  return InstallOutcome{};  // the helper removed the previous bundle itself
}

}  // namespace

std::expected<InstallOutcome, InstallError> install_package(const VerifiedPackage& package,
                                                            const fs::path& install_location,
                                                            PreviousBundle previous_bundle) {
  SystemFileOps files;
  std::error_code ec;
  fs::path temp_root = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(file_system_error("Cannot find the temporary folder", "", ec));
  InstallEnvironment env{.files = files,
                         .privileged = platform_privileged_replacer(),
                         .temp_root = temp_root,
                         .is_bundle = is_application_bundle,
                         .previous_bundle = previous_bundle,
                         .system_package = bundle_type_name() == "deb"};
  return install_package(package, install_location, env);
}

std::expected<InstallOutcome, InstallError> install_package(const VerifiedPackage& package,
                                                            const fs::path& install_location,
                                                            InstallEnvironment& env) {
  if (install_location.empty() || !install_location.has_parent_path())
    return std::unexpected(install_path_unknown_error());
  if (!env.is_bundle(install_location)) {
    return std::unexpected(not_a_bundle_error("The install location", install_location.string()));
  }
  if (env.system_package) return install_with_privileges(package, install_location, env);
  const fs::path parent = install_location.parent_path();
  remove_stale_staging(env.files, install_location);

  auto backup = env.files.make_temp_dir(parent, backup_prefix());
  if (!backup && is_permission_error(backup.error()))
    return install_with_privileges(package, install_location, env);
  if (!backup)
    return std::unexpected(
        file_system_error("Cannot create a directory in", parent.string(), backup.error()));
  // Kept only when it holds the previous application, which could not be put back or is
  // kept for a start-up check of the new one.
  RemovalGuard backup_dir(env.files, *backup);
  auto extraction = env.files.make_temp_dir(parent, extraction_prefix());
  if (!extraction) {
    return std::unexpected(
        file_system_error("Cannot create a directory in", parent.string(), extraction.error()));
  }
  RemovalGuard extraction_dir(env.files, *extraction);

  if (auto extracted = extract_package(package.bytes, extraction_dir.path()); !extracted)
    return std::unexpected(extracted.error());
  if (!env.is_bundle(extraction_dir.path())) {
    return std::unexpected(
        not_a_bundle_error("The update package", "it lacks the bundle marker of this application"));
  }
  env.files.checkpoint("unpacked");

  auto swapped = swap_into_place(env.files, extraction_dir.path(), install_location,
                                 backup_dir.path() / kBackupName);
  if (!swapped) {
    if (swapped.error().nothing_changed && is_permission_error(swapped.error().error.code)) {
      // The folder is writable but the bundle may not move (for example a bundle owned by
      // another user in a sticky folder): administrator rights are needed.
      extraction_dir.remove_now();
      backup_dir.remove_now();
      return install_with_privileges(package, install_location, env);
    }
    if (swapped.error().previous_kept_at) backup_dir.keep();
    return std::unexpected(swapped.error().error);
  }
  env.files.checkpoint("swapped");

  // A fresh modification time tells the desktop that the app changed.
  env.files.touch(install_location);

  InstallOutcome outcome;
  if (env.previous_bundle == PreviousBundle::keep) {
    // After an exchange the previous bundle sits where the package was unpacked; it moves
    // into the backup directory, so it lies at the same place whichever way it was swapped.
    const fs::path kept = backup_dir.path() / kBackupName;
    if (*swapped == kept || !env.files.rename(*swapped, kept)) {
      outcome.previous = kept;
      backup_dir.keep();
    }
  }
  return outcome;
}

}  // namespace dorvi::updates::install
