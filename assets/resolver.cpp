#include "assets/resolver.h"

#include "assets/sniff.h"

#include <span>

namespace dorvi::assets {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Examines the UTF-8 sequence at the start of `s`. Returns its length when it is valid;
// otherwise 0 and, in `invalid_length`, the length of its maximal valid prefix (at least 1),
// which a decoder replaces with one U+FFFD.
std::size_t valid_sequence_length(std::string_view s, std::size_t& invalid_length) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  invalid_length = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char min_second = 0x80, max_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) min_second = 0xA0;  // overlong
    if (lead == 0xED) max_second = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) min_second = 0x90;  // overlong
    if (lead == 0xF4) max_second = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char low = i == 1 ? min_second : 0x80;
    const unsigned char high = i == 1 ? max_second : 0xBF;
    if (i >= s.size() || b(i) < low || b(i) > high) {
      invalid_length = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string_view Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid_length = 0;
    const std::size_t length = valid_sequence_length(bytes.substr(i), invalid_length);
    if (length == 0) {
      // The maximal prefix of a broken sequence becomes one U+FFFD, as in web decoders.
      out += kReplacement;
      i += invalid_length;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return utf8_lossy(bytes);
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
  // 1. Query and fragment are ignored.
  url = url.substr(0, url.find_first_of("?#"));
  // 2. Only the app origin's own paths count; any other host gets the startup page.
  std::string_view raw_path = url.starts_with(app_origin) ? url.substr(app_origin.size()) : "";
  // 3. One trailing slash goes.
  if (ends_with(raw_path, "/")) raw_path.remove_suffix(1);
  // 4-5.
  std::string path = percent_decode_lossy(raw_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // 6. No other normalisation: "." and ".." stay, and case counts. The table holds only
  // the page folder's files, so no key can reach outside it.
  const std::string key = path.starts_with('/') ? path : "/" + path;

  std::optional<std::vector<std::uint8_t>> body;
  std::string found_key;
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

  if (ends_with(found_key, ".html")) {
    const std::string text =
        utf8_lossy(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    body->assign(text.begin(), text.end());
  }

  std::string_view type;
  if (!ends_with(path, ".svg")) {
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
