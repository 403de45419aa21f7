/*
 * Turns base64 text into bytes and back. Decoding first counts the closing "=" signs, then checks
 * the remaining symbols against a lookup table built at compile time, then the length, and only
 * then converts groups of four symbols. Encoding is left to libsodium.
 */
#include "updates/verification/text_codecs.h"

#include <sodium.h>

#include <array>

namespace dorvi::updates {
namespace {

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  // Zero is the value of "A", so -1 marks bytes outside the alphabet, "=" among them.
  for (auto& v : t) v = -1;
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(unsigned char c, std::size_t offset) {
  return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::size_t body = text.size() - padding;
  for (std::size_t i = 0; i < body; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (kTable[c] < 0) return std::unexpected(invalid_symbol(c, i));
  }
  // Tested after the symbols, so a bad character is reported with its offset even when the length
  // is wrong too. An empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid input length."));

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t n = 0;
    int symbols = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::size_t k = i + j;
      if (k < body) {
        n = (n << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[k])]);
        ++symbols;
      } else {
        n <<= 6;
      }
    }
    // The first byte needs only two symbols, which the checks above guarantee. "QQ==" gives n =
    // 0x410000 and the single byte 0x41; "QR==" gives 0x411000 and is refused at offset 1.
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (symbols >= 3) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (symbols == 4) out.push_back(static_cast<std::uint8_t>(n));
    // Bits below the last symbol must be zero, so every input has exactly one encoding.
    if ((symbols == 2 && (n & 0xFFFF) != 0) || (symbols == 3 && (n & 0xFF) != 0))
      return std::unexpected(
          invalid_symbol(static_cast<unsigned char>(text[i + symbols - 1]), i + symbols - 1) +
          " Trailing bits are not zero.");
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

}  // namespace dorvi::updates
