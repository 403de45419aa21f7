#include "platform/user_dirs.h"

#include <glib.h>

namespace dorvi::platform {

std::optional<std::string> downloads_directory() {
  // NULL without a user-dirs.dirs entry: then there is no Downloads folder to use.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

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
