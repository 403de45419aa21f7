#pragma once

#include <filesystem>
#include <optional>

namespace dorvi::downloads {

// The folder downloads land in: the user's configured Downloads folder, or ~/Downloads when
// none is configured (no user-dirs.dirs, common outside the big desktops), as browsers do.
// The folder is created when it is missing. Nothing when neither is known or the folder
// cannot be made. Any thread; touches the file system.
std::optional<std::filesystem::path> usable_downloads_folder(
    const std::optional<std::filesystem::path>& configured,
    const std::optional<std::filesystem::path>& home);

}  // namespace dorvi::downloads
