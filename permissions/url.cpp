/*
 * Turns an absolute address into canonical text components, or into nothing once one of them is
 * unacceptable. parse_url cleans the input into a local string, then narrows one view of it step
 * by step: scheme, fragment, query, credentials, port, host, and what is left becomes the path.
 * The scheme comes first because it decides whether backslashes count as slashes, which port is
 * left out and which host parser runs. The helpers share no state but a constant scheme table, and
 * a ParsedUrl holds copies, so it does not depend on the input's lifetime.
 */
#include "permissions/url.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/text.h"

namespace dorvi::permissions {
namespace {

// An empty port, as for file, means the scheme is special yet has no default port: default_port
// skips such an entry while is_special_scheme still finds it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSpecialSchemes{
    {{"ftp", "21"}, {"file", ""}, {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
using base::ascii_lower;
using base::hex_value;
using base::is_hex_digit;

// Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go.
std::string strip_input(std::string_view input) {
  // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative, count
  // as a control and be trimmed.
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

bool is_forbidden_host_char(char c) {
  constexpr std::string_view forbidden = " #/:<>?@[\\]^|";
  return static_cast<unsigned char>(c) < 0x20 || forbidden.find(c) != std::string_view::npos;
}
bool is_forbidden_domain_char(char c) { return is_forbidden_host_char(c) || c == '%' || c == 0x7f; }

// Gives one part more than there are separators, so the result is never empty and callers may use
// back() unchecked: "a..b" gives "a", "" and "b". The parts are views, so the text must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Malformed numbers such as "08" count too. They go to parse_ipv4, which refuses 8 as an octal
// digit, so the host fails instead of passing as a name.
bool is_numeric_label(std::string_view label) {
  if (label.empty()) return false;
  if (std::ranges::all_of(label, is_digit)) return true;
  return label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X') &&
         std::ranges::all_of(label.substr(2), is_hex_digit);
}

// Hosts whose last label is a number are IPv4 addresses in one of the forms the standard
// accepts (decimal, octal with a leading 0, hex with 0x, one to four parts).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = -1;
    if (radix == 16 && is_hex_digit(c)) digit = hex_value(c);
    if (radix != 16 && is_digit(c)) digit = c - '0';
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Stopping here also keeps value from wrapping on long input, as it is at most 0xffffffff
    // before each multiplication.
    if (value > 0xffffffffULL) return value;  // big enough to fail the range check below
  }
  return value;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t rest_bits = 8 * (5 - numbers.size());
  if (rest_bits < 64 && numbers.back() >= (std::uint64_t{1} << rest_bits)) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xff);
  }
  return out;
}

std::optional<std::string> parse_special_host(std::string_view raw) {
  if (raw.empty() || raw.front() == '[') return std::nullopt;  // IPv6 literals: not supported
  // Decoding comes before the checks, so an escaped delimiter is caught as well: "a%2Fb" becomes
  // "a/b" and is refused, while "%45xample.com" becomes "example.com".
  std::string host = ascii_lower(base::percent_decode(raw));
  for (char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80 || is_forbidden_domain_char(c)) return std::nullopt;
  }
  auto labels = split(host, '.');
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  // Only the last label decides, so "1.2.3.com" is a name. A name keeps its trailing dot, which
  // makes "example.com." and "example.com" different hosts.
  if (is_numeric_label(labels.back())) return parse_ipv4(host);
  return host;
}

// The host must not be empty, as front() is read unchecked; parse_url sees to that. Case and
// percent escapes stay as written.
std::optional<std::string> parse_opaque_host(std::string_view raw) {
  if (raw.front() == '[') return std::nullopt;
  for (char c : raw) {
    if (static_cast<unsigned char>(c) >= 0x80 || is_forbidden_host_char(c)) return std::nullopt;
  }
  return std::string(raw);
}

// An empty string means no port to store, nothing means the URL is invalid. Leading zeros vanish
// in the number, so "0443" under https becomes "443", equals the default and is left out.
std::optional<std::string> parse_port(std::string_view raw, std::string_view scheme) {
  if (raw.empty()) return std::string();
  if (!std::ranges::all_of(raw, is_digit)) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : raw) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  std::string port = std::to_string(value);
  if (default_port(scheme) == port) return std::string();
  return port;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || ascii_lower(segment) == "%2e";
}
bool is_double_dot(std::string_view segment) {
  const std::string s = ascii_lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Backslashes become slashes and dot segments are resolved, as for any special URL.
std::string canonical_special_path(std::string_view raw) {
  std::string path(raw);
  std::ranges::replace(path, '\\', '/');
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  std::vector<std::string_view> out;
  auto segments = split(std::string_view(path).substr(1), '/');
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    // A dot segment at the end leaves an empty one, which keeps the trailing slash: "/a/b/.."
    // becomes "/a/" and "/a/.." becomes "/". A ".." at the root has nothing to remove and is
    // dropped.
    if (is_double_dot(segments[i])) {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (is_single_dot(segments[i])) {
      if (last) out.emplace_back();
    } else {
      out.push_back(segments[i]);
    }
  }
  std::string result;
  for (auto segment : out) {
    result.push_back('/');
    result += segment;
  }
  return result.empty() ? "/" : result;
}

}  // namespace

std::optional<std::string_view> default_port(std::string_view scheme) {
  for (auto [name, port] : kSpecialSchemes) {
    if (name == scheme && !port.empty()) return port;
  }
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return std::ranges::any_of(kSpecialSchemes, [&](auto entry) { return entry.first == scheme; });
}

std::optional<ParsedUrl> parse_url(std::string_view input) {
  // The views below point into text, so it has to live until the function returns.
  const std::string text = strip_input(input);
  std::string_view rest = text;

  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest[0])) return std::nullopt;
  for (char c : rest.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  ParsedUrl url;
  url.protocol = ascii_lower(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);
  const bool special = is_special_scheme(url.protocol);
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  // Fragment and query come off first: neither may contain the other's delimiter before it.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.hash = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (auto query = rest.find('?'); query != std::string_view::npos) {
    url.search = rest.substr(query + 1);
    rest = rest.substr(0, query);
  }

  bool has_authority = false;
  if (special && url.protocol != "file") {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last '@' ends the credentials, so "a@b@host" gives the username "a@b" and the host
    // "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      auto sep = userinfo.find(':');
      url.username = userinfo.substr(0, sep);
      if (sep != std::string_view::npos) url.password = userinfo.substr(sep + 1);
    }
    std::string_view host = authority;
    if (auto port_sep = authority.find(':'); port_sep != std::string_view::npos) {
      host = authority.substr(0, port_sep);
      auto port = parse_port(authority.substr(port_sep + 1), url.protocol);
      if (!port) return std::nullopt;
      url.port = std::move(*port);
    }
    if (host.empty()) {
      if (special && url.protocol != "file") return std::nullopt;
    } else {
      auto parsed = special ? parse_special_host(host) : parse_opaque_host(host);
      if (!parsed) return std::nullopt;
      url.hostname = std::move(*parsed);
    }
  }

  // For a scheme that is not special the path stays as written, dot segments and backslashes
  // included.
  url.pathname = special ? canonical_special_path(rest) : std::string(rest);
  return url;
}

}  // namespace dorvi::permissions
