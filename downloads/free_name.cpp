#include "downloads/free_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "downloads/file_name.h"
#include "downloads/fit_name.h"

namespace dorvi::downloads {

std::size_t name_limit(const std::filesystem::path& folder) {
  errno = 0;
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) return max_file_name_bytes;  // unknown or no limit: the common one
  return std::min(static_cast<std::size_t>(limit), max_file_name_bytes);
}

Occupancy disk_occupancy(const std::filesystem::path& candidate) {
  struct stat info{};
  if (::lstat(candidate.c_str(), &info) == 0) return Occupancy::taken;
  // A missing entry, or a parent that is not a folder, means nothing can be there.
  if (errno == ENOENT || errno == ENOTDIR) return Occupancy::free;
  return Occupancy::unknown;
}

std::optional<std::filesystem::path> find_free_destination(const std::filesystem::path& folder,
                                                           const std::string& name,
                                                           const OccupancyProbe& probe,
                                                           std::size_t max_name_bytes) {
  // A name the file system cannot hold would fail the download: shorten the stem instead,
  // so the extension and the numbering stay readable.
  const SplitName parts = split_at_last_dot(name);
  std::filesystem::path candidate =
      folder / fit_file_name(parts.stem, "", parts.extension, max_name_bytes);
  if (probe(candidate) != Occupancy::taken) return candidate;

  for (std::int32_t counter = 1;; ++counter) {
    const std::string suffix = " (" + std::to_string(counter) + ")";
    candidate = folder / fit_file_name(parts.stem, suffix, parts.extension, max_name_bytes);
    if (probe(candidate) != Occupancy::taken) return candidate;
    if (counter == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
}

}  // namespace dorvi::downloads
