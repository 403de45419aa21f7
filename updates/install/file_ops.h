#pragma once

// The file-system steps of an installation behind a small interface, so that tests can make
// any single step fail, or end the process at any step, and check that the installed
// application survives it.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace dorvi::updates::install {

class FileOps {
 public:
  virtual ~FileOps() = default;

  // rename(2): atomic on one file system; fails with EXDEV across file systems.
  virtual std::error_code rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
  // Removes a tree; a missing path is not an error.
  virtual std::error_code remove_all(const std::filesystem::path& path) = 0;
  // True when something (anything, a dangling link included) exists at the path.
  virtual bool exists(const std::filesystem::path& path) = 0;
  // Creates a new directory "<parent>/<prefix>XXXXXX" (six random letters and digits), mode 0700.
  virtual std::expected<std::filesystem::path, std::error_code> make_temp_dir(
      const std::filesystem::path& parent, std::string_view prefix) = 0;
  // Sets the modification and access times to the present.
  virtual std::error_code touch(const std::filesystem::path& path) = 0;
  // renameat2(RENAME_EXCHANGE): swaps the two paths in one step, so neither is ever
  // missing. EINVAL (or ENOSYS) where the file system or kernel cannot do it.
  virtual std::error_code exchange(const std::filesystem::path& a,
                                   const std::filesystem::path& b) = 0;
  // Called between the steps that are not file-system calls (after unpacking, after the
  // swap); the real file system does nothing. Tests use it to stop the process there.
  virtual void checkpoint(std::string_view /*step*/) {}
};

// True for the errors with which a file system says it cannot exchange two paths.
bool exchange_unsupported(std::error_code ec);

// The real file system.
class SystemFileOps final : public FileOps {
 public:
  std::error_code rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
  std::error_code remove_all(const std::filesystem::path& path) override;
  bool exists(const std::filesystem::path& path) override;
  std::expected<std::filesystem::path, std::error_code> make_temp_dir(
      const std::filesystem::path& parent, std::string_view prefix) override;
  std::error_code touch(const std::filesystem::path& path) override;
  std::error_code exchange(const std::filesystem::path& a, const std::filesystem::path& b) override;
};

// Removes a tree even when the package made some of its directories read-only (a directory
// unpacked with mode 0555 cannot be emptied until it is writable again).
std::error_code remove_tree(const std::filesystem::path& path);

}  // namespace dorvi::updates::install
