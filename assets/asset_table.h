#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dorvi::assets {

// One entry of the constant asset table: the key ("/" + file name) and the file's bytes
// as one brotli stream.
struct AssetEntry {
  std::string_view key;
  std::span<const unsigned char> stored;
};

// The table made from the page folder at build time, sorted by key. Read-only; safe to
// read from any thread.
std::span<const AssetEntry> asset_entries();

// Content-security-policy source expressions ('sha256-…') of the page folder's scripts.
// Carried for completeness; no policy is configured, so nothing reads them at run time.
std::span<const std::string_view> script_hashes();

// Decompressed bytes of the asset under `key` (exact, case-sensitive), or nothing when the
// key is absent or its stream does not decode. Decompresses anew on every call.
std::optional<std::vector<std::uint8_t>> lookup(std::string_view key);

// Decodes one brotli stream in 4096-byte input steps; nothing when it is corrupt or cut short.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const unsigned char> stored);

namespace page_scripts {
// The injected copies of the two page scripts, byte-identical to /offline.js and
// /downloads.js of the asset table.
extern const std::string_view offline_js;
extern const std::string_view downloads_js;
}  // namespace page_scripts

}  // namespace dorvi::assets
