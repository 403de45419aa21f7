#pragma once

// Shared helpers of the installation tests: scratch directories, files, shell commands and
// packages made with the real GNU tar.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dorvi/build_settings.h"

namespace dorvi::updates::install::testing {

namespace fs = std::filesystem;

// A fresh directory under the system temporary folder (or under `parent`), removed with
// everything in it at the end of the test.
class ScratchDir {
 public:
  explicit ScratchDir(const fs::path& parent = fs::temp_directory_path()) {
    std::string pattern = (parent / "dorvi-install-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::system(("chattr -R -i '" + path_.string() + "' 2>/dev/null; chmod -R u+rwx '" +
                 path_.string() + "' 2>/dev/null")
                    .c_str());
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& content,
                       fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

}  // namespace dorvi::updates::install::testing
