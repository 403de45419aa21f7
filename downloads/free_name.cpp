#include "downloads/free_name.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "downloads/file_name.h"

namespace dorvi::downloads {

Occupancy disk_occupancy(const std::filesystem::path& candidate) {
  struct stat info {};
  if (::lstat(candidate.c_str(), &info) == 0) return Occupancy::taken;
  // A missing entry, or a parent that is not a folder, means nothing can be there.
  if (errno == ENOENT || errno == ENOTDIR) return Occupancy::free;
  return Occupancy::unknown;
}

std::optional<std::filesystem::path> find_free_destination(const std::filesystem::path& folder,
                                                           const std::string& name,
                                                           const OccupancyProbe& probe) {
  std::filesystem::path candidate = folder / name;
  if (probe(candidate) != Occupancy::taken) return candidate;

  const SplitName parts = split_at_last_dot(name);
  for (std::int32_t counter = 1;; ++counter) {
    candidate = folder / (parts.stem + " (" + std::to_string(counter) + ")" + parts.extension);
    if (probe(candidate) != Occupancy::taken) return candidate;
    if (counter == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
}

}  // namespace dorvi::downloads
