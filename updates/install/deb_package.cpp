#include "updates/install/deb_package.h"

#include <fstream>

#include "base/small_file.h"
#include "base/text.h"
#include "updates/install/bundle.h"
#include "updates/install/deb_dependencies.h"
#include "updates/install/spawn.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

// A control file of this app is a few kilobytes; the status file of a big desktop is tens
// of megabytes.
constexpr std::size_t kMaxControlSize = 1 << 20;
constexpr std::size_t kMaxStatusSize = 256 << 20;

InstallError refused(std::string why) { return {InstallErrorKind::MoveFailed, std::move(why)}; }

// Runs a dpkg program with its output on this process's streams (the helper's caller sees
// dpkg's own messages) and no input. dpkg looks for the system's programs (ldconfig and
// others) in PATH, which pkexec may leave short; it never asks questions here.
std::expected<void, InstallError> run_dpkg(const fs::path& program, std::vector<std::string> argv) {
  const ChildExtras extras{
      .pass_fd = -1,
      .environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND=noninteractive"}};
  auto child = spawn_process({program, std::move(argv), StandardStreams::InputNull}, extras);
  if (!child) return std::unexpected(child.error());
  auto status = wait_for_exit(*child);
  if (!status) return std::unexpected(status.error());
  if (*status != 0)
    return std::unexpected(
        refused(program.filename().string() + " failed with status " + std::to_string(*status)));
  return {};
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

std::optional<std::map<std::string, std::string>> installed_package(std::string_view status,
                                                                    std::string_view package) {
  while (!status.empty()) {
    const std::size_t end = status.find("\n\n");
    const std::string_view paragraph = status.substr(0, end);
    status = end == std::string_view::npos ? std::string_view{} : status.substr(end + 2);
    auto fields = read_control_paragraph(paragraph);
    if (!fields || (*fields)["Package"] != package) continue;
    if ((*fields)["Status"] == "install ok installed") return fields;
  }
  return std::nullopt;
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
  const fs::path control_dir = work / "control";
  if (auto got = run_dpkg(tools.dpkg_deb,
                          {"dpkg-deb", "--control", package.string(), control_dir.string()});
      !got)
    return std::unexpected(
        refused("the update package is no Debian package: " + got.error().message));
  auto control_text = base::read_small_regular_file(control_dir / "control", kMaxControlSize);
  if (!control_text)
    return std::unexpected(
        refused("the update package has no control file: " + control_text.error()));
  auto control = read_control_paragraph(*control_text);
  if (!control) return std::unexpected(refused("the update package's control file is unreadable"));

  auto status_text = base::read_small_regular_file(tools.status_file, kMaxStatusSize);
  if (!status_text)
    return std::unexpected(refused("cannot read dpkg's database: " + status_text.error()));
  auto installed = installed_package(*status_text, kDebPackageName);
  if (!installed)
    return std::unexpected(
        refused("dpkg has no installed package " + std::string(kDebPackageName)));

  const std::string& name = (*control)["Package"];
  const std::string& version = (*control)["Version"];
  const std::string& architecture = (*control)["Architecture"];
  if (name != kDebPackageName)
    return std::unexpected(
        refused("the update package is " + name + ", not " + std::string(kDebPackageName)));
  if (architecture != (*installed)["Architecture"])
    return std::unexpected(refused("the update package is for " + architecture +
                                   ", the installed one for " + (*installed)["Architecture"]));
  if (version != deb_version_for(announced_version))
    return std::unexpected(refused("the update package holds version " + version +
                                   ", not the announced " + std::string(announced_version)));
  if (!run_dpkg(tools.dpkg, {"dpkg", "--compare-versions", version, "gt", (*installed)["Version"]}))
    return std::unexpected(refused("version " + version + " is not newer than the installed " +
                                   (*installed)["Version"]));

  // dpkg checks conflicts and pre-dependencies before it unpacks anything, but the plain
  // dependencies only after it has unpacked the new version over the old one: a missing one
  // would leave the app half installed, with no copy of the old version to go back to.
  const VersionTest version_test = [&](std::string_view have, std::string_view relation,
                                       std::string_view wanted) {
    return run_dpkg(tools.dpkg, {"dpkg", "--compare-versions", std::string(have),
                                 std::string(relation), std::string(wanted)})
        .has_value();
  };
  std::string missing;
  for (const char* field : {"Pre-Depends", "Depends"})
    for (const std::string& relation :
         unmet_dependencies((*control)[field], *status_text, architecture, version_test)) {
      if (!missing.empty()) missing += ", ";
      missing += relation;
    }
  if (!missing.empty())
    return std::unexpected(
        refused("the update package needs packages that are not installed: " + missing));

  // dpkg replaces the files and the database together; it undoes a failed unpack itself.
  return run_dpkg(tools.dpkg, {"dpkg", "--install", package.string()});
}

}  // namespace dorvi::updates::install
