#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace dorvi::downloads {

// What a probe knows about a candidate destination.
enum class Occupancy {
  free,     // nothing is there and nobody holds the name
  taken,    // something is there (any kind of entry) or a running download holds it
  unknown,  // the file system could not say (for example: permission denied)
};

using OccupancyProbe = std::function<Occupancy(const std::filesystem::path&)>;

// Occupancy on disk, without following symbolic links: a dangling link is taken, since a
// download written there would go wherever the link points.
Occupancy disk_occupancy(const std::filesystem::path& candidate);

// The longest file name the file system of `folder` accepts, in bytes; never more than
// max_file_name_bytes, and that when the folder cannot say. Any thread.
std::size_t name_limit(const std::filesystem::path& folder);

// The first of folder/name, folder/"stem (1).ext", folder/"stem (2).ext", ... that the probe
// does not report taken, each shortened to `max_name_bytes` (fit_file_name: the stem loses
// whole characters, the numbering and the extension stay). An unknown answer ends the search with
// that candidate: the download then either works there or fails on its own. Nothing is returned
// only when every counter up to the largest 32-bit value is taken.
std::optional<std::filesystem::path> find_free_destination(const std::filesystem::path& folder,
                                                           const std::string& name,
                                                           const OccupancyProbe& probe,
                                                           std::size_t max_name_bytes = 255);

}  // namespace dorvi::downloads
