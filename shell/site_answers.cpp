/*
 * Stores allow or deny per origin and kind of access, and converts that table to and from a small
 * sectioned text file. site_origin builds the keys, and parse accepts a section only if its name
 * is already in that form, so lookups and file entries agree. load_site_answers and
 * save_site_answers add the bounded read and the atomic write around parse and format. Lines that
 * parse cannot use are skipped one by one and do not fail the load.
 */
#include "shell/site_answers.h"

#include "base/small_file.h"
#include "base/text.h"
#include "permissions/url.h"

namespace dorvi::shell {

namespace {

// A file of a few origins is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

std::string_view answer_name(SiteAnswer answer) {
  return answer == SiteAnswer::allow ? "allow" : "deny";
}

std::optional<SiteAnswer> answer_from_name(std::string_view name) {
  if (name == "allow") return SiteAnswer::allow;
  if (name == "deny") return SiteAnswer::deny;
  return std::nullopt;
}

// Whether a section name is an origin as site_origin() writes it, so a hand-edited or
// foreign file cannot give answers to something that is not an origin.
bool is_origin(std::string_view text) {
  const auto origin = site_origin(text);
  return origin && *origin == text;
}

}  // namespace

std::string_view site_access_name(platform::SiteAccess kind) {
  switch (kind) {
    case platform::SiteAccess::camera:
      return "camera";
    case platform::SiteAccess::microphone:
      return "microphone";
    case platform::SiteAccess::screen:
      return "screen";
    case platform::SiteAccess::location:
      return "location";
    case platform::SiteAccess::clipboard:
      return "clipboard";
  }
  return "";
}

std::optional<platform::SiteAccess> site_access_from_name(std::string_view name) {
  // Searches the fixed list rather than the enum, so a new kind has to be added to both
  // kSiteAccessKinds and the switch above before it can be read back.
  for (platform::SiteAccess kind : kSiteAccessKinds) {
    if (site_access_name(kind) == name) return kind;
  }
  return std::nullopt;
}

std::optional<std::string> site_origin(std::string_view url) {
  const auto parsed = permissions::parse_url(url);
  // An address without a host has no origin, so callers must handle nullopt; request refuses on
  // it.
  if (!parsed || parsed->hostname.empty()) return std::nullopt;
  std::string origin = parsed->protocol + "://" + parsed->hostname;
  if (!parsed->port.empty()) origin += ":" + parsed->port;
  return origin;
}

std::optional<SiteAnswer> SiteAnswers::find(std::string_view origin,
                                            platform::SiteAccess kind) const {
  const auto site = answers_.find(origin);
  if (site == answers_.end()) return std::nullopt;
  const auto answer = site->second.find(kind);
  if (answer == site->second.end()) return std::nullopt;
  return answer->second;
}

void SiteAnswers::set(const std::string& origin, platform::SiteAccess kind, SiteAnswer answer) {
  // With 256 origins stored, a new one is ignored without notice, while answers of the known ones
  // can still change.
  if (!answers_.contains(origin) && answers_.size() >= kMaxOrigins) return;
  answers_[origin][kind] = answer;
}

std::string SiteAnswers::format() const {
  std::string out =
      "# The answers given when a page of the service asked for the camera, the microphone,\n"
      "# the screen, the location or the clipboard. Reset Site Permissions… forgets them.\n";
  // Both maps are ordered, so equal tables give identical text.
  for (const auto& [origin, kinds] : answers_) {
    if (kinds.empty()) continue;
    out += "[" + origin + "]\n";
    for (const auto& [kind, answer] : kinds) {
      out += std::string(site_access_name(kind)) + "=" + std::string(answer_name(answer)) + "\n";
    }
  }
  return out;
}

SiteAnswers SiteAnswers::parse(std::string_view text) {
  SiteAnswers answers;
  std::optional<std::string> origin;  // of the section being read, when it is one
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    // On a last line without a newline, find gives npos and substr takes all that is left; the
    // next step then empties text and ends the loop.
    const std::string_view line = base::trim_ascii_space(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Dropped before the name is checked, so entries under a bad header are skipped instead of
      // being credited to the section before it.
      origin.reset();
      // A lone "[" also ends here, so the line has at least two characters below and size() - 2
      // cannot wrap; "[]" gives an empty name.
      if (line.back() != ']') continue;
      const std::string_view name = line.substr(1, line.size() - 2);
      if (is_origin(name)) origin = std::string(name);
      continue;
    }
    if (!origin) continue;
    // Splits at the first equals sign: "camera=allow=x" has the value "allow=x", which is no
    // answer, so the line is left out.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const auto kind = site_access_from_name(base::trim_ascii_space(line.substr(0, equals)));
    const auto answer = answer_from_name(base::trim_ascii_space(line.substr(equals + 1)));
    // When a kind appears twice under an origin, the later line wins.
    if (kind && answer) answers.set(*origin, *kind, *answer);
  }
  return answers;
}

std::filesystem::path site_answers_file(const std::filesystem::path& state_dir,
                                        std::string_view identifier) {
  return state_dir / std::string(identifier) / "site-permissions.ini";
}

SiteAnswers load_site_answers(const std::filesystem::path& file) {
  // The small-file rule: a pipe, a device, a link or a huge file under the name is not
  // read, and the app asks again instead.
  auto text = base::read_small_regular_file(file, kMaxFileBytes);
  if (!text) return {};
  return SiteAnswers::parse(*text);
}

std::expected<void, std::string> save_site_answers(const std::filesystem::path& file,
                                                   const SiteAnswers& answers) {
  return base::write_small_file_atomically(file, answers.format());
}

}  // namespace dorvi::shell
