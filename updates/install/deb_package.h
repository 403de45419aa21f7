#pragma once

// Updates of an installation that dpkg made (the .deb): the update package is a .deb, and
// the root helper installs it with `dpkg -i`, so the package database always names the
// version that is installed.
//
// The bundle of such an installation says so in its marker's second line ("deb"); make-deb
// writes it. The helper trusts that line because the marker lies in the root-owned bundle
// whose helper is running.
//
// Blocking; runs on the helper's only thread (install_deb) or on any thread (the readers).

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "updates/install/install_error.h"

namespace dorvi::updates::install {

// The package name make-deb gives the app; an update must carry the same.
inline constexpr std::string_view kDebPackageName = "dorvi";

// True when the bundle's marker has a second line "deb".
bool is_deb_bundle(const std::filesystem::path& bundle);

// The fields of the first paragraph of a control file ("Name: value" lines; continuation
// lines are joined to their field with a line break). nullopt for text that is no control
// paragraph (a line that is neither a field nor a continuation).
std::optional<std::map<std::string, std::string>> read_control_paragraph(std::string_view text);

// The Debian version for an update's semantic version: a pre-release's "-" becomes "~",
// which dpkg sorts before the release, as semantic versioning does.
std::string deb_version_for(std::string_view semver);

// The dpkg programs; the defaults are the system's. What is installed is always asked of
// dpkg-query, never read from dpkg's files.
struct DpkgTools {
  std::filesystem::path dpkg = "/usr/bin/dpkg";
  std::filesystem::path dpkg_deb = "/usr/bin/dpkg-deb";
  std::filesystem::path dpkg_query = "/usr/bin/dpkg-query";
};

// Installs the verified .deb at `package` (root's own copy) with dpkg, after checking that
// it is this app's package (name), for the installed architecture, of the announced
// version, newer than the installed one, and that the installed packages satisfy its
// dependencies. `work` is a root-only folder for the control
// data and dpkg's answers. A refusal changes nothing; its kind says why (DebNotThisApp,
// DebNotNewer, DebDependenciesMissing); a dpkg program that cannot run or fails is DpkgFailed,
// with its exit status. The installed version is the one dpkg counts as configured, on hold
// or not, by the same rule as the dependencies.
std::expected<void, InstallError> install_deb(const std::filesystem::path& package,
                                              std::string_view announced_version,
                                              const std::filesystem::path& work,
                                              const DpkgTools& tools = {});

}  // namespace dorvi::updates::install
