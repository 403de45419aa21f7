#include "updates/install/deb_package.h"

#include <fstream>

#include "base/small_file.h"
#include "base/text.h"
#include "updates/install/bundle.h"
#include "updates/install/deb_dependencies.h"
#include "updates/install/dpkg_database.h"
#include "updates/install/spawn.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

// A control file of this app is a few kilobytes.
constexpr std::size_t kMaxControlSize = 1 << 20;

InstallError refused(InstallErrorKind kind, std::string why) { return {kind, std::move(why), {}}; }

// Runs a dpkg program with its output on this process's streams (the helper's caller sees
// dpkg's own messages) and no input; its exit status. dpkg looks for the system's programs
// (ldconfig and others) in PATH, which pkexec may leave short; it never asks questions here.
std::expected<int, InstallError> dpkg_status(const fs::path& program,
                                             std::vector<std::string> argv) {
  const ChildExtras extras{
      .pass_fd = -1,
      .environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND=noninteractive"},
      .output_fd = -1};
  auto child = spawn_process({program, std::move(argv), StandardStreams::InputNull}, extras);
  if (!child) return std::unexpected(refused(InstallErrorKind::DpkgFailed, child.error().message));
  auto status = wait_for_exit(*child);
  if (!status)
    return std::unexpected(refused(InstallErrorKind::DpkgFailed, status.error().message));
  return *status;
}

// The same, for a step that must succeed.
std::expected<void, InstallError> run_dpkg(const fs::path& program, std::vector<std::string> argv) {
  auto status = dpkg_status(program, std::move(argv));
  if (!status) return std::unexpected(status.error());
  if (*status != 0)
    return std::unexpected(
        refused(InstallErrorKind::DpkgFailed,
                program.filename().string() + " failed with status " + std::to_string(*status)));
  return {};
}

// dpkg's own comparison of two versions: it answers with its exit status, 0 for yes and 1 for
// no; anything else means it could not judge.
std::expected<bool, InstallError> dpkg_compares(const fs::path& dpkg, std::string_view have,
                                                std::string_view relation,
                                                std::string_view wanted) {
  auto status = dpkg_status(dpkg, {"dpkg", "--compare-versions", std::string(have),
                                   std::string(relation), std::string(wanted)});
  if (!status) return std::unexpected(status.error());
  if (*status == 0 || *status == 1) return *status == 0;
  return std::unexpected(refused(
      InstallErrorKind::DpkgFailed,
      "dpkg cannot compare the versions " + std::string(have) + " and " + std::string(wanted)));
}

}  // namespace

bool is_deb_bundle(const fs::path& bundle) {
  std::ifstream in(bundle / kBundleMarkerName, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || !std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line == "deb";
}

std::optional<std::map<std::string, std::string>> read_control_paragraph(std::string_view text) {
  std::map<std::string, std::string> fields;
  std::string last;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (base::trim_ascii_space(line).empty()) {
      if (fields.empty()) continue;  // blank lines before the paragraph
      break;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (last.empty()) return std::nullopt;
      // Appended in two steps: GCC 12 misreads "\n" + std::string&& as an overlapping copy.
      std::string& value = fields[last];
      value += '\n';
      value += base::trim_ascii_space(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    last = std::string(line.substr(0, colon));
    fields[last] = std::string(base::trim_ascii_space(line.substr(colon + 1)));
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

std::string deb_version_for(std::string_view semver) {
  std::string version(semver);
  if (version.starts_with('v')) version.erase(0, 1);
  // Only the first "-" starts the pre-release; later ones belong to it, and build metadata
  // after "+" is kept.
  const std::size_t plus = version.find('+');
  const std::size_t dash = version.find('-');
  if (dash != std::string::npos && dash < plus) version[dash] = '~';
  return version;
}

std::expected<void, InstallError> install_deb(const fs::path& package,
                                              std::string_view announced_version,
                                              const fs::path& work, const DpkgTools& tools) {
  const auto not_this_app = [](std::string why) {
    return std::unexpected(refused(InstallErrorKind::DebNotThisApp, std::move(why)));
  };
  const fs::path control_dir = work / "control";
  if (auto got = run_dpkg(tools.dpkg_deb,
                          {"dpkg-deb", "--control", package.string(), control_dir.string()});
      !got)
    return not_this_app("the update package is no Debian package: " + got.error().message);
  auto control_text = base::read_small_regular_file(control_dir / "control", kMaxControlSize);
  if (!control_text)
    return not_this_app("the update package has no control file: " + control_text.error());
  auto control = read_control_paragraph(*control_text);
  if (!control) return not_this_app("the update package's control file is unreadable");

  auto packages = query_dpkg(tools.dpkg_query, work);
  if (!packages) return std::unexpected(packages.error());
  const DpkgPackage* installed = find_configured(*packages, kDebPackageName);
  if (!installed)
    return not_this_app("dpkg has no installed package " + std::string(kDebPackageName));

  const std::string& name = (*control)["Package"];
  const std::string& version = (*control)["Version"];
  const std::string& architecture = (*control)["Architecture"];
  if (name != kDebPackageName)
    return not_this_app("the update package is " + name + ", not " + std::string(kDebPackageName));
  if (architecture != installed->architecture)
    return not_this_app("the update package is for " + architecture + ", the installed one for " +
                        installed->architecture);
  if (version != deb_version_for(announced_version))
    return not_this_app("the update package holds version " + version + ", not the announced " +
                        std::string(announced_version));
  auto newer = dpkg_compares(tools.dpkg, version, "gt", installed->version);
  if (!newer) return std::unexpected(newer.error());
  if (!*newer)
    return std::unexpected(
        refused(InstallErrorKind::DebNotNewer,
                "version " + version + " is not newer than the installed " + installed->version));

  // dpkg checks conflicts and pre-dependencies before it unpacks anything, but the plain
  // dependencies only after it has unpacked the new version over the old one: a missing one
  // would leave the app half installed, with no copy of the old version to go back to.
  // A relation dpkg cannot judge counts as unmet.
  const VersionTest compare = [&](std::string_view have, std::string_view relation,
                                  std::string_view wanted) {
    return dpkg_compares(tools.dpkg, have, relation, wanted).value_or(false);
  };
  std::string missing;
  for (const char* field : {"Pre-Depends", "Depends"})
    for (const std::string& relation :
         unmet_dependencies((*control)[field], *packages, architecture, compare)) {
      if (!missing.empty()) missing += ", ";
      missing += relation;
    }
  if (!missing.empty())
    return std::unexpected(
        refused(InstallErrorKind::DebDependenciesMissing,
                "the update package needs packages that are not installed: " + missing));

  // dpkg replaces the files and the database together; it undoes a failed unpack itself.
  return run_dpkg(tools.dpkg, {"dpkg", "--install", package.string()});
}

}  // namespace dorvi::updates::install
