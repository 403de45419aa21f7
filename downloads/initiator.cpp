#include "downloads/initiator.h"

#include <optional>
#include <string>

#include "base/text.h"

namespace dorvi::downloads {

namespace {

// The host of an http(s) address (or of the address inside a blob: one), lower-cased,
// without credentials, port or a trailing dot.
std::optional<std::string> host_of(std::string_view url) {
  std::string text = base::ascii_lower(url);
  std::string_view rest = text;
  if (rest.starts_with("blob:")) rest.remove_prefix(5);
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return std::nullopt;  // IPv6 literals: never the service
  rest = rest.substr(0, rest.find(':'));
  while (rest.ends_with('.')) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::string_view site_of(std::string_view host) {
  const auto last = host.rfind('.');
  if (last == std::string_view::npos || last == 0) return host;
  const auto second = host.rfind('.', last - 1);
  return second == std::string_view::npos ? host : host.substr(second + 1);
}

}  // namespace

bool from_top_site(std::string_view download_url, std::string_view top_document_url) {
  const auto download = host_of(download_url);
  const auto top = host_of(top_document_url);
  return download && top && site_of(*download) == site_of(*top);
}

}  // namespace dorvi::downloads
