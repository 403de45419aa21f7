#pragma once

// The remembered state of a window between starts: a small key file, read once when the
// window is built and written when it closes. Portable; any thread, but one window's file
// is only ever touched from the main thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace dorvi::shell {

// The zoom levels a window may have, as browsers offer them.
inline constexpr double kMinZoom = 0.3;
inline constexpr double kMaxZoom = 5.0;

// The file's text for `state`:
//   [window]
//   width=1400
//   height=900
//   maximized=false
//   fullscreen=false
//   zoom=1.1
std::string format_window_state(const platform::WindowState& state);

// Reads the text back. Nothing when it is not a state this program wrote, or when a value
// is out of range: a size below `minimum` or above 32767, a zoom outside the levels above.
// Unknown keys and sections are ignored, so a later version may add some.
std::optional<platform::WindowState> parse_window_state(std::string_view text,
                                                        platform::Size minimum);

// The file of the window `label`: <state dir>/<identifier>/<label>-window.ini.
std::filesystem::path window_state_file(const std::filesystem::path& state_dir,
                                        std::string_view identifier, std::string_view label);

// The remembered state, or nothing when the file is missing, unreadable or invalid.
std::optional<platform::WindowState> load_window_state(const std::filesystem::path& file,
                                                       platform::Size minimum);

// Writes the state atomically: a temporary file beside it, flushed to disk, then renamed
// over the old one, so a crash never leaves a half-written file. Creates the folder.
std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                   const platform::WindowState& state);

}  // namespace dorvi::shell
