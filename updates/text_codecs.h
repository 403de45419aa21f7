#pragma once

// Strict decoders for the text the updater receives from outside: standard base64 with
// required padding, and UTF-8 validation.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::updates {

// Standard alphabet (A-Z a-z 0-9 + /), "=" padding required, no whitespace. The error is
// a short text naming the offending symbol and offset, or the bad length or padding.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace dorvi::updates
