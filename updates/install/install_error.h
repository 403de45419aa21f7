#pragma once

// Errors of installing an update package and relaunching the application.
//
// The kinds with fixed texts (MoveFailed, InstallPathUnknown) carry exactly those texts;
// archive and file-system errors pass on the message of the library or the operating
// system beneath, prefixed with what was being done.

#include <string>
#include <string_view>
#include <system_error>

namespace dorvi::updates::install {

enum class InstallErrorKind {
  InstallPathUnknown,  // no install location can be derived from the executable's path
  NotABundle,          // the install location (or the unpacked package) is not an app bundle
  Archive,             // gzip or tar could not be read, or an entry could not be unpacked
  UnsafeEntry,         // an entry would land outside the extraction directory
  FileSystem,          // the operating system refused a file-system step
  MoveFailed,          // the privileged replacement failed or was refused
  Spawn,               // a process could not be started
  // An update of an installation that dpkg made, refused or failed in dpkg's terms:
  DpkgFailed,              // dpkg (or dpkg-deb, dpkg-query) could not run or failed
  DebNotThisApp,           // not a Debian package of this app, its architecture and version
  DebNotNewer,             // not newer than the version dpkg has installed
  DebDependenciesMissing,  // the installed packages do not satisfy its dependencies
};

struct InstallError {
  InstallErrorKind kind;
  std::string message;
  // The operating system's error where there is one (MoveFailed carries "permission denied",
  // as a refused privileged replacement is a permission failure to the caller).
  std::error_code code{};

  bool operator==(const InstallError&) const = default;
};

InstallError install_path_unknown_error();
InstallError move_failed_error();
InstallError not_a_bundle_error(std::string_view what, std::string_view path);
InstallError archive_error(std::string_view message);
InstallError unsafe_entry_error(std::string_view entry_path, std::string_view reason);
InstallError file_system_error(std::string_view action, std::string_view path,
                               std::error_code code);
InstallError spawn_error(std::string_view program, std::error_code code);

}  // namespace dorvi::updates::install
