/*
 * Carries out the installer's file-system steps with POSIX and Linux calls and std::filesystem,
 * reporting failed system calls as std::error_code built from errno straight after the call.
 * Removal goes through remove_tree, which tries a plain delete first and touches permissions only
 * when that fails.
 */
#include "updates/install/file_ops.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace dorvi::updates::install {

namespace fs = std::filesystem;

std::error_code SystemFileOps::rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code SystemFileOps::remove_all(const fs::path& path) { return remove_tree(path); }

bool SystemFileOps::exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::expected<fs::path, std::error_code> SystemFileOps::make_temp_dir(const fs::path& parent,
                                                                      std::string_view prefix) {
  // mkdtemp overwrites the six X's in place, so the pattern must be a mutable string and holds the
  // real name afterwards.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(std::error_code(errno, std::system_category()));
  return fs::path(pattern);
}

std::error_code SystemFileOps::touch(const fs::path& path) {
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code SystemFileOps::exchange(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return {errno, std::system_category()};
  return {};
}

bool exchange_unsupported(std::error_code ec) {
  // System-category errno values match these portable conditions through their category's mapping.
  return ec == std::errc::invalid_argument || ec == std::errc::function_not_supported ||
         ec == std::errc::not_supported;
}

std::error_code remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return {};
  // Give every directory of the tree back its owner's write and search rights, then retry.
  std::error_code walk_ec;
  if (fs::is_directory(fs::symlink_status(path, walk_ec))) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, walk_ec);
    // The iterator opens a directory only when it advances past it, so rights added during the
    // visit take effect before the descent.
    for (auto it = fs::recursive_directory_iterator(
             path, fs::directory_options::skip_permission_denied, walk_ec);
         !walk_ec && it != fs::recursive_directory_iterator(); it.increment(walk_ec)) {
      // is_directory follows links; without the second test, a link could change the mode of a
      // directory outside the tree.
      if (it->is_directory(walk_ec) && !it->is_symlink(walk_ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, walk_ec);
      }
      // One entry that cannot be changed must not end the walk.
      walk_ec.clear();
    }
  }
  ec.clear();
  fs::remove_all(path, ec);
  return ec;
}

}  // namespace dorvi::updates::install
