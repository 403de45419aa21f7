#include "downloads/text.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace dorvi::downloads {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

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

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    const LeadByte kind = classify(lead);
    if (kind.continuation_bytes == 0) {
      out.append(replacement_character);
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    bool complete = true;
    for (int k = 0; k < kind.continuation_bytes; ++k, ++next) {
      const std::uint8_t min = k == 0 ? kind.second_min : 0x80;
      const std::uint8_t max = k == 0 ? kind.second_max : 0xBF;
      if (next >= bytes.size() || static_cast<std::uint8_t>(bytes[next]) < min ||
          static_cast<std::uint8_t>(bytes[next]) > max) {
        complete = false;
        break;
      }
    }
    if (complete) {
      out.append(bytes.substr(i, next - i));
    } else {
      // The valid prefix read so far is one maximal subpart; the byte that broke it is
      // examined again as a possible start of the next sequence.
      out.append(replacement_character);
    }
    i = next;
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string json_string_literal(std::string_view text, std::string_view fallback) {
  try {
    // ensure_ascii off keeps non-ASCII text as UTF-8; the strict error handler throws on
    // ill-formed input instead of writing something the page would misread.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::string(fallback);
  }
}

}  // namespace dorvi::downloads
