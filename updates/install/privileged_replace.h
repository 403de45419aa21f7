#pragma once

// Replacing an installed bundle that the user may not write, with administrator rights.
//
// Linux: the installer hands the verified package file and its signature (never an
// unpacked folder, which the user's processes could still change) to the privileged helper
// of the installed bundle, run through pkexec with each value as its own argument. The
// helper, as root, copies both into a root-only folder beside the bundle, verifies them
// there with the update keys built into itself, unpacks, and swaps (privileged_install.h).
//
// macOS (planned): the same dance as a shell command inside an AppleScript string, with
// paths as literal shell words, never as shell syntax.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::updates::install {

// What the privileged side receives. The files may be written by the user at any time;
// the helper trusts nothing in them that its own verification did not check.
struct PrivilegedRequest {
  std::filesystem::path installed;       // the install location (absolute)
  std::filesystem::path package_file;    // the downloaded package (absolute)
  std::filesystem::path signature_file;  // the manifest's base64 signature text (absolute)
  std::string version;                   // the version the update server announced
};

// Blocking; called on the installing thread.
class PrivilegedReplacer {
 public:
  virtual ~PrivilegedReplacer() = default;
  // True when the package is now installed at `installed`; false when the user refused or
  // anything failed, in which case the installed bundle is unchanged.
  virtual bool replace(const PrivilegedRequest& request) = 0;
};

// Refuses every request (platforms without a privileged path yet).
class RefusingReplacer final : public PrivilegedReplacer {
 public:
  bool replace(const PrivilegedRequest&) override { return false; }
};

// A fresh hidden name beside the installed bundle: ".<name>.old-XXXXXX".
std::filesystem::path aside_path_for(const std::filesystem::path& installed);

// One POSIX shell word that stands for exactly `text`: enclosed in single quotes, each
// single quote written as '\''.
std::string shell_quote(std::string_view text);

// macOS only, from here to admin_applescript: compiled on Linux so that the quoting is
// tested here; nothing on Linux calls it.

// An AppleScript string literal for `text`: in double quotes, with every backslash and
// double quote escaped by a backslash.
std::string applescript_string_literal(std::string_view text);

// The shell command of the macOS replacement: aside, in, restore on failure.
std::string privileged_shell_command(const std::filesystem::path& installed,
                                     const std::filesystem::path& extracted,
                                     const std::filesystem::path& aside);

// `do shell script "<command>" with administrator privileges`.
std::string admin_applescript(const std::filesystem::path& installed,
                              const std::filesystem::path& extracted,
                              const std::filesystem::path& aside);

inline constexpr std::string_view kPkexec = "/usr/bin/pkexec";

// The argument vector of the Linux replacement: pkexec
// <installed>/tools/dorvi-install-helper <installed> <package> <signature> <version>.
std::vector<std::string> pkexec_argv(const PrivilegedRequest& request,
                                     std::string_view pkexec = kPkexec);

// True when `path` and every directory above it up to the root of the file system belong
// to `owner` and nobody else can change them: no symbolic link on the way, and no write
// bit for the group or others, except on sticky directories (like /tmp), where others may
// add names but cannot rename or remove ours.
bool only_owner_can_change(const std::filesystem::path& path, unsigned owner);

// True when the helper of the installed bundle, and every directory from it up to the
// root of the file system, belongs to the super-user and is writable by nobody else: only
// then may it run as root (a helper the user can change would run the user's code as root).
bool helper_is_root_only(const std::filesystem::path& installed);

// Linux: runs pkexec with the helper of the installed bundle and waits for it.
class PkexecReplacer final : public PrivilegedReplacer {
 public:
  explicit PkexecReplacer(std::filesystem::path pkexec = std::filesystem::path(kPkexec))
      : pkexec_(std::move(pkexec)) {}
  bool replace(const PrivilegedRequest& request) override;

 private:
  std::filesystem::path pkexec_;
};

// macOS only (nothing on Linux constructs one): hands the AppleScript to `run_script`,
// which the platform layer provides; it runs the script on the main thread, waits for the
// result and returns true on success. Not yet a PrivilegedReplacer: the macOS side still
// has to verify the package as root before it can take a package file instead of an
// unpacked folder.
class AppleScriptReplacer final {
 public:
  explicit AppleScriptReplacer(std::function<bool(const std::string& script)> run_script)
      : run_script_(std::move(run_script)) {}
  bool replace(const std::filesystem::path& installed, const std::filesystem::path& extracted,
               const std::filesystem::path& aside);

 private:
  std::function<bool(const std::string&)> run_script_;
};

}  // namespace dorvi::updates::install
