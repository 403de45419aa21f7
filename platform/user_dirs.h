#pragma once

#include <optional>
#include <string>

namespace dorvi::platform {

// The user's Downloads folder, or nothing when the user has none configured. Any thread.
std::optional<std::string> downloads_directory();

// The system locale as a language tag such as "de-DE" ("C" when none is set). Any thread.
std::string system_locale();

}  // namespace dorvi::platform
