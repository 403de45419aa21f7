/*
 * Runs dpkg-query, catches what it prints in a temporary file and turns each line into a package
 * record that callers can search by name. The query starts the program, waits for it to exit and
 * only then reads and parses the file, so a list is returned only after a run that ended with
 * status 0. Parsing and searching work on memory alone and keep no state between calls.
 */
#include "updates/install/dpkg_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/small_file.h"
#include "updates/install/spawn.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

// dpkg-query prints about a hundred bytes a package; the database of a big desktop holds a
// few thousand.
constexpr std::size_t kMaxQueryOutput = 64 << 20;

// Empty fields are kept, so n tabs give n + 1 fields: "a\t\tb" yields "a", "" and "b". The views
// point into `line`.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t end = line.find('\t', at);
    fields.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return fields;
    at = end + 1;
  }
}

}  // namespace

// "ii " and "hi " pass; "rc " fails on its second letter and "iiR" on its third. The length test
// comes first because it guards the indexing.
bool DpkgPackage::configured() const {
  // The state letter: 'i' installed, 't' triggers pending, 'W' triggers awaited. The third
  // letter is ' ' unless the package needs reinstalling ('R').
  return status.size() == 3 && (status[1] == 'i' || status[1] == 't' || status[1] == 'W') &&
         status[2] == ' ';
}

std::vector<DpkgPackage> read_dpkg_query_output(std::string_view text) {
  std::vector<DpkgPackage> packages;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto fields = split_tabs(line);
    // A package without Provides still has its fifth tab and so counts six fields.
    if (fields.size() != 6 || fields[0].empty()) continue;
    packages.push_back({.name = std::string(fields[0]),
                        .architecture = std::string(fields[1]),
                        .version = std::string(fields[2]),
                        .multi_arch = std::string(fields[3]),
                        .status = std::string(fields[4]),
                        .provides = std::string(fields[5])});
  }
  return packages;
}

std::expected<std::vector<DpkgPackage>, InstallError> query_dpkg(const fs::path& dpkg_query,
                                                                 const fs::path& work) {
  // mkostemp overwrites the X's in place, so `output` then holds the real file name.
  std::string output = (work / "dpkg-query.XXXXXX").string();
  const int fd = ::mkostemp(output.data(), O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(file_system_error("Cannot create a file in", work.string(),
                                             {errno, std::system_category()}));
  // Read back below and never needed again.
  struct Unlink {
    // A reference suffices: the guard is declared after `output` and so destroyed before it, on
    // every return below.
    const std::string& path;
    ~Unlink() { ::unlink(path.c_str()); }
  } const remove_output{output};
  const ChildExtras extras{
      .pass_fd = -1, .environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, .output_fd = fd};
  auto child =
      spawn_process({dpkg_query,
                     {"dpkg-query", "--show", "--showformat=" + std::string(kDpkgQueryFormat)},
                     StandardStreams::InputNull},
                    extras);
  ::close(fd);
  if (!child)
    return std::unexpected(
        InstallError{InstallErrorKind::DpkgFailed, child.error().message, child.error().code});
  auto status = wait_for_exit(*child);
  if (!status) return std::unexpected(status.error());
  if (*status != 0)
    return std::unexpected(InstallError{InstallErrorKind::DpkgFailed,
                                        "dpkg-query failed with status " + std::to_string(*status),
                                        {}});
  auto text = base::read_small_regular_file(output, kMaxQueryOutput);
  if (!text)
    return std::unexpected(InstallError{
        InstallErrorKind::DpkgFailed, "cannot read dpkg's answer: " + text.error(), {}});
  return read_dpkg_query_output(*text);
}

// The result points into `packages` and is valid only as long as that vector is unchanged. If a
// name is configured for two architectures, the first in the list wins.
const DpkgPackage* find_configured(const std::vector<DpkgPackage>& packages,
                                   std::string_view name) {
  for (const DpkgPackage& package : packages)
    if (package.name == name && package.configured()) return &package;
  return nullptr;
}

}  // namespace dorvi::updates::install
