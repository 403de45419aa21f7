/*
 * Picks a destination for each requested download and writes the scripts that report it to the
 * page. decide() gets the folder, searches for a name that is free both in reserved_ and on disk,
 * and records the result; finished() drops that entry and builds the closing report.
 */
#include "downloads/download_hook.h"

#include <algorithm>
#include <utility>

#include "downloads/file_name.h"
#include "downloads/page_report.h"
#include "downloads/text.h"

namespace dorvi::downloads {

DownloadHook::DownloadHook(DownloadsFolder downloads_folder, OccupancyProbe disk,
                           std::size_t name_reserve)
    : downloads_folder_(std::move(downloads_folder)),
      disk_(std::move(disk)),
      name_reserve_(name_reserve) {}

std::optional<Decision> DownloadHook::decide(const std::filesystem::path& proposed_destination) {
  const std::optional<std::filesystem::path> folder =
      downloads_folder_ ? downloads_folder_() : std::nullopt;
  if (!folder || folder->empty()) return std::nullopt;

  const std::string name =
      last_component_text(proposed_destination).value_or(std::string(fallback_file_name));
  const auto occupancy = [this](const std::filesystem::path& candidate) {
    if (reserved_.contains(candidate)) return Occupancy::taken;
    return disk_(candidate);
  };
  // The reserve is capped at half the limit, so the unsigned subtraction cannot wrap and a name
  // always keeps some room: with a limit of 255, a reserve of 20 leaves 235 bytes and one of 300
  // leaves 128.
  std::optional<std::filesystem::path> destination =
      find_free_destination(*folder, name, occupancy,
                            name_limit(*folder) - std::min(name_reserve_, name_limit(*folder) / 2));
  if (!destination) return std::nullopt;

  reserved_.insert(*destination);
  // Taken before the move below empties the destination. It can differ from the proposed name, as
  // "a (1).txt" does from "a.txt".
  const std::string shown_name = last_component_text(*destination).value_or(name);
  return Decision{std::move(*destination),
                  notify_download_script(Report::start, shown_name, std::nullopt)};
}

std::string DownloadHook::finished(const std::optional<std::filesystem::path>& destination,
                                   platform::DownloadEnd end) {
  const Report report = end == platform::DownloadEnd::succeeded ? Report::done : Report::fail;
  if (!destination) return notify_download_script(report, fallback_file_name, std::nullopt);

  reserved_.erase(*destination);
  const std::string name =
      last_component_text(*destination).value_or(std::string(fallback_file_name));
  return notify_download_script(report, name, path_text(*destination));
}

bool DownloadHook::is_reserved(const std::filesystem::path& destination) const {
  return reserved_.contains(destination);
}

}  // namespace dorvi::downloads
