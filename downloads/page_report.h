#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvi::downloads {

// Which of the download toast's functions a report calls.
enum class Report { start, done, fail };

// The script that reports a download to the page's toast:
//   window.__dorviDownload&&window.__dorviDownload.<report>(<name>,<path>)
// with the name and path as JSON string literals (the path as null when there is none).
// The guard makes it a harmless expression in a page without the download script.
// Evaluate it in the page and do not wait for the result.
std::string notify_download_script(Report report, std::string_view name,
                                   std::optional<std::string_view> path);

}  // namespace dorvi::downloads
