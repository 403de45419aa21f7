#include "platform/user_dirs.h"

#include <glib.h>

namespace dorvi::platform {

std::optional<std::string> downloads_directory() {
  // NULL without a user-dirs.dirs entry; the download hook then falls back to ~/Downloads.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

std::optional<std::string> home_directory() {
  const char* home = g_get_home_dir();
  if (!home || !*home) return std::nullopt;
  return std::string(home);
}

std::string state_directory() { return g_get_user_state_dir(); }

std::string system_locale() {
  const char* const* names = g_get_language_names();
  std::string tag = names && names[0] ? names[0] : "C";
  // de_DE.UTF-8@euro -> de-DE
  tag = tag.substr(0, tag.find_first_of(".@"));
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag.empty() ? "C" : tag;
}

}  // namespace dorvi::platform
