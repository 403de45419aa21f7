#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "downloads/free_name.h"
#include "platform/download_end.h"

namespace dorvi::downloads {

// Where an accepted download goes and what to tell the page about it.
struct Decision {
  std::filesystem::path destination;  // absolute when the Downloads folder is; never exists yet
  std::string script;                 // the "start" report, to evaluate in the page
};

// The native half of in-app downloads: picks a free name in the Downloads folder for each
// download and writes the page reports for the download toast.
//
// Main thread only: the platform backend calls both functions from its download signal
// handlers. There is no lock, so do not share one hook between threads.
//
// A name stays taken from decide() until finished() for it, not only while something is
// on disk: the web engine writes to a temporary file until the download completes and
// deletes an existing destination when a download fails because the destination exists,
// so two overlapping downloads of one name must never be given the same destination.
class DownloadHook {
 public:
  // The user's Downloads folder, or nothing when the platform has none.
  using DownloadsFolder = std::function<std::optional<std::filesystem::path>()>;

  // `name_reserve` is how many bytes of a file name the engine needs beyond the chosen
  // name while it writes (a temporary suffix); names are shortened to leave them free.
  explicit DownloadHook(DownloadsFolder downloads_folder, OccupancyProbe disk = disk_occupancy,
                        std::size_t name_reserve = 0);

  // A download was requested, with the destination the engine proposes (only its last
  // component is used). Nothing means deny the download and tell the page nothing;
  // otherwise the caller sets the decision's destination on the download, allows it, and
  // evaluates the script in the page. The destination is reserved until finished().
  std::optional<Decision> decide(const std::filesystem::path& proposed_destination);

  // A download ended, successfully or not, with the destination the engine reports (if
  // any). Releases the destination's reservation and returns the "done" or "fail" report
  // to evaluate in the page. Call it exactly once per download, also for failed and
  // cancelled ones.
  std::string finished(const std::optional<std::filesystem::path>& destination,
                       platform::DownloadEnd end);

  // Whether a destination is held by a download that has not finished.
  bool is_reserved(const std::filesystem::path& destination) const;

 private:
  DownloadsFolder downloads_folder_;
  OccupancyProbe disk_;
  std::size_t name_reserve_;
  std::set<std::filesystem::path> reserved_;
};

}  // namespace dorvi::downloads
