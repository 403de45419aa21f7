#pragma once

// Base64 of the key and signature files. The decoder is strict and hand-written because its
// error texts ("Invalid symbol 37, offset 0.") are what users see, and libsodium's decoder
// reports no position; the encoder is libsodium's. UTF-8 checks live in base/text.h.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::updates {

// Standard alphabet (A-Z a-z 0-9 + /), "=" padding required, no whitespace. The error is
// a short text naming the offending symbol and offset, or the bad length or padding.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

// Standard alphabet with padding: how key and signature files appear in the configuration
// and the update manifest.
std::string encode_base64(std::string_view bytes);

}  // namespace dorvi::updates
