#pragma once

// A signed APT repository of the app's .deb packages, made with Debian's own tools
// (apt-ftparchive for the indexes, gpg for the signatures), in the usual pool layout:
//
//   pool/main/d/dorvi/dorvi_<version>_amd64.deb       every release ever added
//   dists/stable/main/binary-amd64/Packages, Packages.gz
//   dists/stable/Release, InRelease, Release.gpg
//
// which a deb822 source reads as `Suites: stable`, `Components: main`. Each release adds
// its packages to the pool and the indexes are made anew over the whole pool, so earlier
// versions stay listed (an administrator may pin or go back to one). A published file never
// changes: a package whose name is in the pool with other bytes is refused, since apt would
// refuse its checksum on machines that read the older index.
//
// Blocking; the tool's only thread.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/release/signing_key.h"

namespace dorvi::tools {

inline constexpr std::string_view kAptSuite = "stable";
inline constexpr std::string_view kAptComponent = "main";
inline constexpr std::string_view kAptArchitecture = "amd64";

// What a .deb says of itself in its control data.
struct DebFacts {
  std::filesystem::path file;
  std::string package;
  std::string version;
  std::string architecture;
};

// Reads the control fields with dpkg-deb. The error names the file.
std::expected<DebFacts, std::string> read_deb_facts(const std::filesystem::path& deb);

// The package's path in the repository, relative to its top: pool/main/d/dorvi/<name>.
std::filesystem::path pool_path(const DebFacts& deb);

struct AptRepositoryResult {
  std::vector<std::string> listed_versions;  // every version the new index lists
};

// Adds `debs` (already checked to be the app's, for amd64) to the repository in `top`,
// made if missing, writes the indexes and signs them with `key`. The signatures are checked
// with the key's public half before anything is put in place; a failure leaves the
// repository's indexes as they were.
std::expected<AptRepositoryResult, std::string> update_apt_repository(
    const std::filesystem::path& top, std::span<const DebFacts> debs, const SigningKey& key);

}  // namespace dorvi::tools
