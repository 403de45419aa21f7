#pragma once

// Readers for the minisign public key and signature files, after their outer base64
// layer has been removed and the text checked to be UTF-8.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "updates/update_error.h"

namespace dorvi::updates {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  std::array<std::uint8_t, 2> algorithm{};  // "Ed" (or "ED")
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the package
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// Two lines: an untrusted comment, then base64 of algorithm + key id + key (42 bytes).
std::expected<MinisignPublicKey, UpdateError> read_minisign_public_key(std::string_view text);

// Four lines: untrusted comment; base64 of algorithm + key id + signature (74 bytes);
// "trusted comment: " + text; base64 of the global signature (64 bytes).
std::expected<MinisignSignature, UpdateError> read_minisign_signature(std::string_view text);

}  // namespace dorvi::updates
