#pragma once

// Text helpers for bytes that come from outside (file names, URLs, signed files): UTF-8
// checking and lossy decoding, percent-decoding, and the ASCII-only case and hex rules that
// URLs and protocols use (never the locale's). Pure functions: safe on any thread.

#include <string>
#include <string_view>

namespace dorvi::base {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: every ill-formed sequence becomes one U+FFFD per maximal
// subpart, the same substitution that browsers' TextDecoder makes, so the page and the
// native side agree on what a name looks like.
std::string lossy_utf8(std::string_view bytes);

// Decodes every valid %XX escape (either case of hex digit); anything else, including a
// lone or truncated '%', is kept as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);
// Equal when compared with ASCII letters folded to lower case, as header names are.
constexpr bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

constexpr bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hex digit of either case, or -1 for any other character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The byte as two upper-case hex digits, as percent-encoding and error texts write it.
std::string hex_upper(unsigned char byte);

// `text` without the spaces, tabs, carriage returns and line feeds at either end, as header
// lines, control fields and small settings files are read.
constexpr std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace dorvi::base
