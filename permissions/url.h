// A WHATWG-style URL parser, reduced to what matching page addresses needs: it splits an
// address into the eight components that URL patterns look at, with the standard's
// canonical forms for scheme, credentials, host and port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvi::permissions {

struct ParsedUrl {
  std::string protocol;  // lower case, without the ':'
  std::string username;
  std::string password;
  std::string hostname;  // lower case; percent-decoded; IPv4 in dotted decimal
  std::string port;      // empty for none or for the scheme's default port
  std::string pathname;
  std::string search;  // without the '?'
  std::string hash;    // without the '#'
};

// Parses an absolute URL. Returns nothing for what the standard rejects and, to stay on
// the safe side, for hosts this parser does not canonicalise: non-ASCII (IDNA) hosts and
// IPv6 literals. Those never match a pattern then; the web engine hands over canonical
// ASCII addresses anyway.
std::optional<ParsedUrl> parse_url(std::string_view input);

// The default port of a special scheme ("443" for https), or nothing.
std::optional<std::string_view> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace dorvi::permissions
