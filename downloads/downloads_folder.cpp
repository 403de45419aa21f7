#include "downloads/downloads_folder.h"

#include <system_error>

namespace dorvi::downloads {

std::optional<std::filesystem::path> usable_downloads_folder(
    const std::optional<std::filesystem::path>& configured,
    const std::optional<std::filesystem::path>& home) {
  std::filesystem::path folder;
  if (configured && !configured->empty()) {
    folder = *configured;
  } else if (home && home->is_absolute()) {
    folder = *home / "Downloads";
  } else {
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A folder that exists (or a link to one) is fine; anything else cannot take files.
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

}  // namespace dorvi::downloads
