#include "base/text.h"

#include <cstddef>
#include <cstdint>

namespace dorvi::base {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct LeadByte {
  int continuation_bytes;   // 0 when the byte cannot start a sequence
  std::uint8_t second_min;  // allowed range of the byte right after the lead byte
  std::uint8_t second_max;
};

// Well-formed UTF-8 as tabled in the Unicode standard (no overlong forms, no surrogates,
// nothing above U+10FFFF).
LeadByte classify(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

// The sequence that starts at `i`: its length when it is well-formed, otherwise 0 and, in
// `subpart`, the length of its maximal valid prefix (at least 1), which a lossy decoder
// replaces with one U+FFFD.
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t& subpart) {
  subpart = 1;
  const auto lead = static_cast<std::uint8_t>(bytes[i]);
  if (lead < 0x80) return 1;
  const LeadByte kind = classify(lead);
  if (kind.continuation_bytes == 0) return 0;
  for (int k = 0; k < kind.continuation_bytes; ++k) {
    const std::size_t next = i + 1 + static_cast<std::size_t>(k);
    const std::uint8_t min = k == 0 ? kind.second_min : 0x80;
    const std::uint8_t max = k == 0 ? kind.second_max : 0xBF;
    if (next >= bytes.size() || static_cast<std::uint8_t>(bytes[next]) < min ||
        static_cast<std::uint8_t>(bytes[next]) > max) {
      subpart = next - i;
      return 0;
    }
  }
  return 1 + static_cast<std::size_t>(kind.continuation_bytes);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t subpart = 0;
    const std::size_t length = sequence_at(bytes, i, subpart);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t subpart = 0;
    if (const std::size_t length = sequence_at(bytes, i, subpart); length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // The byte that broke the sequence is examined again as a possible start of the next.
      out.append(kReplacementCharacter);
      i += subpart;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) &&
        is_hex_digit(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string hex_upper(unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

}  // namespace dorvi::base
