#pragma once

// Replacing an installed bundle that the user may not write, with administrator rights.
//
// Both platforms do the same dance, never deleting first: move the installed bundle aside
// (to a hidden name beside it), move the new bundle into place, then delete the old one;
// if the new bundle cannot be moved in, put the old one back. Paths reach the privileged
// side as separate arguments (Linux: pkexec running the bundle's fixed helper) or as
// literal shell words inside an AppleScript string (macOS), never as shell syntax.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::updates::install {

// Blocking; called on the installing thread.
class PrivilegedReplacer {
 public:
  virtual ~PrivilegedReplacer() = default;
  // True when `extracted` is now at `installed` and the previous bundle is gone; false when
  // the user refused or anything failed, in which case the installed bundle is unchanged.
  virtual bool replace(const std::filesystem::path& installed,
                       const std::filesystem::path& extracted,
                       const std::filesystem::path& aside) = 0;
};

// A fresh hidden name beside the installed bundle: ".<name>.old-XXXXXX".
std::filesystem::path aside_path_for(const std::filesystem::path& installed);

// One POSIX shell word that stands for exactly `text`: enclosed in single quotes, each
// single quote written as '\''.
std::string shell_quote(std::string_view text);

// An AppleScript string literal for `text`: in double quotes, with every backslash and
// double quote escaped by a backslash.
std::string applescript_string_literal(std::string_view text);

// The shell command of the macOS replacement (the same dance as the Linux helper).
std::string privileged_shell_command(const std::filesystem::path& installed,
                                     const std::filesystem::path& extracted,
                                     const std::filesystem::path& aside);

// `do shell script "<command>" with administrator privileges`.
std::string admin_applescript(const std::filesystem::path& installed,
                              const std::filesystem::path& extracted,
                              const std::filesystem::path& aside);

// The argument vector of the Linux replacement:
// pkexec <installed>/tools/dorvi-install-helper <installed> <extracted> <aside>.
std::vector<std::string> pkexec_argv(const std::filesystem::path& installed,
                                     const std::filesystem::path& extracted,
                                     const std::filesystem::path& aside);

// Linux: runs pkexec with the helper of the installed bundle (which the user cannot alter,
// or no privileges would be needed) and waits for it.
class PkexecReplacer final : public PrivilegedReplacer {
 public:
  bool replace(const std::filesystem::path& installed, const std::filesystem::path& extracted,
               const std::filesystem::path& aside) override;
};

// macOS: hands the AppleScript to `run_script`, which the platform layer provides; it runs
// the script on the main thread, waits for the result and returns true on success.
class AppleScriptReplacer final : public PrivilegedReplacer {
 public:
  explicit AppleScriptReplacer(std::function<bool(const std::string& script)> run_script)
      : run_script_(std::move(run_script)) {}
  bool replace(const std::filesystem::path& installed, const std::filesystem::path& extracted,
               const std::filesystem::path& aside) override;

 private:
  std::function<bool(const std::string&)> run_script_;
};

}  // namespace dorvi::updates::install
