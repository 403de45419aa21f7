#pragma once

// Semantic versions (major.minor.patch, optional pre-release and build metadata) as the
// updater reads, compares and prints them.
//
// Ordering differs from Semantic Versioning 2.0.0 in one respect: when major, minor,
// patch and pre-release are equal, build metadata decides, so a server can publish
// 1.0.0+2 over 1.0.0+1. See compare() for the build-metadata rules.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "updates/update_error.h"

namespace dorvi::updates {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty when absent
  std::vector<std::string> build;        // dot-separated identifiers, empty when absent

  // Equal in every part, pre-release and build metadata included (identifiers compared as
  // written, so build "01" and "1" differ).
  bool operator==(const SemVer&) const = default;

  // Canonical text: major.minor.patch[-pre][+build], no leading "v".
  std::string to_string() const;
};

// Parses strict Semantic Versioning 2.0.0 text (no leading "v", no surrounding spaces).
// Errors have kind ManifestInvalid and a message naming what was wrong and where.
std::expected<SemVer, UpdateError> parse_semver(std::string_view text);

// Removes every leading "v" ("vv1.2.0" -> "1.2.0").
std::string_view strip_leading_v(std::string_view text);

// Total order used to decide whether a release is newer (see the header comment).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace dorvi::updates
