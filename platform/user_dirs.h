#pragma once

#include <optional>
#include <string>

namespace dorvi::platform {

// The user's configured Downloads folder (XDG user dirs), or nothing when the user has none
// configured. Any thread.
std::optional<std::string> downloads_directory();

// The user's home folder, or nothing when it is unknown. Any thread.
std::optional<std::string> home_directory();

// The folder for state that programs keep between runs ($XDG_STATE_HOME, by default
// ~/.local/state). Any thread.
std::string state_directory();

// The system locale as a language tag such as "de-DE" ("C" when none is set). Any thread.
std::string system_locale();

}  // namespace dorvi::platform
