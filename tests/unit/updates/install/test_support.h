#pragma once

// Shared helpers of the installation tests: shell commands and packages made with the real
// GNU tar, on top of tests/support's temporary directories and files.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dorvi/build_settings.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dorvi::updates::install::testing {

namespace fs = std::filesystem;

using dorvi::test_support::read_file;
using dorvi::test_support::TempDir;
using dorvi::test_support::write_file;

inline std::vector<std::byte> read_bytes(const fs::path& path) {
  std::string text = read_file(path);
  std::vector<std::byte> out(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<std::byte>(text[i]);
  return out;
}

// One shell word for test commands (the test's own paths only).
inline std::string q(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline int sh(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A minimal Linux bundle: marker, executable, one resource.
inline void make_bundle(const fs::path& dir, const std::string& version,
                        std::string_view identifier = dorvi::build::identifier) {
  write_file(dir / ".dorvi-bundle", std::string(identifier) + "\n");
  write_file(dir / "dorvi", "#!/bin/sh\necho " + version + "\n", fs::perms(0755));
  write_file(dir / "share" / "version.txt", version);
}

// tar czf of `top` (a directory name inside `parent`), made by GNU tar.
inline std::vector<std::byte> make_package(const fs::path& parent, const std::string& top,
                                           const fs::path& out) {
  if (sh("tar -C " + q(parent) + " -czf " + q(out) + " " + q(top)) != 0) return {};
  return read_bytes(out);
}

// Every path below `root`, relative, for before/after comparisons.
inline std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.insert(it->path().lexically_relative(root).string());
  }
  return out;
}

inline bool is_empty_dir(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && fs::is_empty(dir, ec);
}

inline struct stat lstat_of(const fs::path& path) {
  struct stat st{};
  ::lstat(path.c_str(), &st);
  return st;
}

}  // namespace dorvi::updates::install::testing
