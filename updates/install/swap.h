#pragma once

// Putting an unpacked bundle in place of the installed one, and the staging directories
// beside the install location that an installation works in.
//
// Staging lies in the directory that holds the install location, so every rename stays on
// one file system (a tmpfs /tmp is another one). Blocking file-system work on the calling
// thread: the installing thread, or the privileged helper.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updates/install/file_ops.h"
#include "updates/install/install_error.h"

namespace dorvi::updates::install {

// Short name of the application in the staging directories' prefixes.
inline constexpr std::string_view kShortName = "dorvi";

// ".dorvi_current_app" (the previous bundle, when it has to be renamed aside) and
// ".dorvi_updated_app" (the unpacked package); each is followed by six random characters.
std::string backup_prefix();
std::string extraction_prefix();

// Removes staging directories that an interrupted installation left beside `install_location`
// (names with one of the two prefixes and six more characters). Only ever called before a new
// installation starts; what cannot be removed is left alone.
void remove_stale_staging(FileOps& files, const std::filesystem::path& install_location);

struct SwapFailure {
  InstallError error;
  // True when the failure came at the first step, so nothing changed (a permission error
  // there sends the installation to the privileged path).
  bool nothing_changed = true;
  // Set when the previous bundle could not be put back: where it is kept.
  std::optional<std::filesystem::path> previous_kept_at;
};

// Puts the bundle at `incoming` in place of `target`. One exchange where the file system
// can (the install location is never empty, even for a moment); elsewhere `target` is
// renamed to `aside` and `incoming` to `target`, and `target` is put back when the second
// rename fails. On success the previous bundle is at the returned path (`incoming` after an
// exchange, `aside` otherwise); the caller removes it.
std::expected<std::filesystem::path, SwapFailure> swap_into_place(
    FileOps& files, const std::filesystem::path& incoming, const std::filesystem::path& target,
    const std::filesystem::path& aside);

}  // namespace dorvi::updates::install
