#pragma once

// The user's remembered answers to the pages' requests for site access (camera,
// microphone, screen, location, clipboard), one per origin and kind, in a small key file
// beside the window state. Portable; any thread, but one set of answers is only ever
// touched from the main thread.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace dorvi::shell {

enum class SiteAnswer { allow, deny };

// The kinds of site access in a fixed order, and their names in the file and in the page
// script's announcements: "camera", "microphone", "screen", "location", "clipboard".
inline constexpr platform::SiteAccess kSiteAccessKinds[] = {
    platform::SiteAccess::camera, platform::SiteAccess::microphone, platform::SiteAccess::screen,
    platform::SiteAccess::location, platform::SiteAccess::clipboard};
std::string_view site_access_name(platform::SiteAccess kind);
std::optional<platform::SiteAccess> site_access_from_name(std::string_view name);

// "scheme://host" with ":port" when it is not the scheme's default, lower case, for an
// address with a host; nothing otherwise. The key answers are remembered under.
std::optional<std::string> site_origin(std::string_view url);

class SiteAnswers {
 public:
  // At most this many origins are kept; a file with more is read up to here. The service
  // has one host and a few subdomains; the bound only keeps a hostile file small in memory.
  static constexpr std::size_t kMaxOrigins = 256;

  std::optional<SiteAnswer> find(std::string_view origin, platform::SiteAccess kind) const;
  void set(const std::string& origin, platform::SiteAccess kind, SiteAnswer answer);
  void clear() { answers_.clear(); }
  bool empty() const { return answers_.empty(); }
  bool operator==(const SiteAnswers&) const = default;

  // The file's text, origins in order:
  //   [https://dorvi.example]
  //   camera=allow
  //   microphone=deny
  std::string format() const;

  // Reads the text back. An entry that is not one this program writes (a section that is
  // not an origin, an unknown kind, a value other than allow or deny) is left out, so that
  // kind is asked about again; unknown kinds and comments are ignored, so a later version
  // may add some.
  static SiteAnswers parse(std::string_view text);

 private:
  std::map<std::string, std::map<platform::SiteAccess, SiteAnswer>, std::less<>> answers_;
};

// The file: <state dir>/<identifier>/site-permissions.ini.
std::filesystem::path site_answers_file(const std::filesystem::path& state_dir,
                                        std::string_view identifier);

// The remembered answers, or none when the file is missing, unreadable or not a small
// regular file.
SiteAnswers load_site_answers(const std::filesystem::path& file);

// Writes the answers atomically (base/small_file.h), creating the folder; private to the
// user.
std::expected<void, std::string> save_site_answers(const std::filesystem::path& file,
                                                   const SiteAnswers& answers);

}  // namespace dorvi::shell
