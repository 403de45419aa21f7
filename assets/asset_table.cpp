/*
 * Finds a bundled file by binary search in the key-sorted table and unpacks its brotli stream into
 * a new buffer that the caller owns. Decoder state and buffers are local to each call, so no call
 * depends on an earlier one.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "base/c_deleter.h"

namespace dorvi::assets {

namespace {
using Decoder = base::CHandle<BrotliDecoderState, BrotliDecoderDestroyInstance>;
constexpr size_t kStep = 4096;
}  // namespace

std::optional<std::vector<std::uint8_t>> decompress(std::span<const unsigned char> stored) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  size_t offset = 0;
  uint8_t chunk[kStep];
  while (true) {
    const size_t piece = std::min(kStep, stored.size() - offset);
    size_t available_in = piece;
    const uint8_t* next_in = stored.data() + offset;
    BrotliDecoderResult result;
    // One input piece can expand to more than 4096 bytes, so the chunk is emptied into the result
    // until the decoder stops asking for room.
    do {
      size_t available_out = sizeof chunk;
      uint8_t* next_out = chunk;
      result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                             &next_out, nullptr);
      out.insert(out.end(), chunk, next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Advances by the bytes consumed: 5000 stored bytes go in as 4096, then 904. Empty input ends
    // as cut short.
    offset += piece - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // Needs more input: stop when there is none left, the stream was cut short.
    if (offset >= stored.size()) return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) {
  const auto entries = asset_entries();
  const auto it =
      std::lower_bound(entries.begin(), entries.end(), key,
                       [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // lower_bound stops at the first key not below the wanted one, so an absent key can land on its
  // neighbour.
  if (it == entries.end() || it->key != key) return std::nullopt;
  return decompress(it->stored);
}

}  // namespace dorvi::assets
