#include "assets/resolver.h"

#include <span>

#include "assets/sniff.h"
#include "base/text.h"

namespace dorvi::assets {

std::string_view Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

std::string window_origin(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return "null";
  const std::string_view scheme = url.substr(0, colon);
  if (scheme == "data") return "null";
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return "null";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  const auto bracket = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (host.empty()) return "null";
  std::string origin(scheme);
  origin += "://";
  origin += host;
  if (!port.empty()) {
    origin += ':';
    origin += port;
  }
  return origin;
}

Response resolve_app_request(std::string_view url, std::string_view app_origin,
                             std::string_view origin, const AssetLookup& lookup) {
  // The bundled pages are static files: a query or fragment never selects a different one.
  url = url.substr(0, url.find_first_of("?#"));
  // Only the app origin's own paths name a bundled file; a request for any other host ends
  // on the startup page rather than on an error the user cannot act on.
  std::string_view raw_path = url.starts_with(app_origin) ? url.substr(app_origin.size()) : "";
  // "/settings/" and "/settings" are the same page to a user who types or links either.
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  // Keys are file names as text: escapes are decoded, and bytes that are not UTF-8 become
  // U+FFFD so a malformed URL looks up a name no file has instead of failing. The root is
  // the start page.
  std::string path = base::lossy_utf8(base::percent_decode(raw_path));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // No other normalisation: "." and ".." stay, and case counts. The table holds only the
  // page folder's files, so no key can reach outside it.
  const std::string key = path.starts_with('/') ? path : "/" + path;

  std::optional<std::vector<std::uint8_t>> body;
  std::string found_key;
  // Links say "/about" for "about.html" and "/docs" for "docs/index.html", as a web server
  // would serve them; any other path gets the start page rather than an error.
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    body = lookup(candidate);
    if (body) {
      found_key = candidate;
      break;
    }
  }

  Response response;
  if (!body) {
    const std::string text = "asset not found: " + path;
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", std::string(origin)}};
    response.body.assign(text.begin(), text.end());
    return response;
  }

  // Pages go to the engine as well-formed UTF-8: ill-formed bytes become U+FFFD, the same
  // rule as for every other text that comes from outside.
  if (found_key.ends_with(".html")) {
    const std::string text = base::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    body->assign(text.begin(), text.end());
  }

  std::string_view type;
  // SVG is XML text that sniffing cannot tell from other text: its extension decides.
  if (!path.ends_with(".svg")) {
    if (auto sniffed = sniff_content_type(*body); sniffed && *sniffed != "text/plain") {
      type = *sniffed;
    }
  }
  if (type.empty()) type = content_type_for_extension(path);

  response.status = 200;
  response.headers = {{"Content-Type", std::string(type)},
                      {"Access-Control-Allow-Origin", std::string(origin)}};
  response.body = std::move(*body);
  return response;
}

}  // namespace dorvi::assets
