#pragma once

// What dpkg says is installed, asked of dpkg itself: `dpkg-query` reads the status file
// together with the journal of a dpkg run that was interrupted (updates/), which a reader of
// the status file alone would miss, and answers in dpkg's own terms.
//
// Blocking (query_dpkg runs a program); any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "updates/install/install_error.h"

namespace dorvi::updates::install {

// One package as dpkg-query shows it with kDpkgQueryFormat.
struct DpkgPackage {
  std::string name;
  std::string architecture;
  std::string version;
  std::string multi_arch;  // "no", "same", "foreign" or "allowed"
  std::string status;      // dpkg's three letters: wanted, state, error ("ii ", "hi ", "rc ")
  std::string provides;    // the Provides field, on one line

  // Configured, the one state in which dpkg counts a package as there for others (one that
  // only waits for triggers is configured too), whatever the user wants of it: a package on
  // hold is installed as much as any other. A package that needs reinstalling is not.
  bool configured() const;
};

// The format dpkg-query is asked to print: one line a package, fields split by tabs.
inline constexpr std::string_view kDpkgQueryFormat =
    "${Package}\t${Architecture}\t${Version}\t${Multi-Arch}\t${db:Status-Abbrev}\t${Provides}\n";

// The packages of dpkg-query's output in that format; a line of another shape is skipped.
std::vector<DpkgPackage> read_dpkg_query_output(std::string_view text);

// Every package dpkg knows, from `dpkg_query` (the real program, or a stand-in that passes
// --admindir for a test). Its output goes to a file in `work`, a folder of this process's
// own. An error when it cannot run or fails.
std::expected<std::vector<DpkgPackage>, InstallError> query_dpkg(
    const std::filesystem::path& dpkg_query, const std::filesystem::path& work);

// The configured package `name` of that list, if there is one.
const DpkgPackage* find_configured(const std::vector<DpkgPackage>& packages, std::string_view name);

}  // namespace dorvi::updates::install
