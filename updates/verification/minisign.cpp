/*
 * Reads the text forms of a minisign public key and signature into fixed-size fields; the
 * signature is not checked against a package here. Both readers cut the text into lines, decode
 * the base64 lines at their exact length and slice the bytes by offset. A wrong layout, base64 or
 * length gives the encoding error, an unknown algorithm tag the algorithm error.
 */
#include "updates/verification/minisign.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "updates/verification/text_codecs.h"

namespace dorvi::updates {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

// Splits text into lines ending in LF or CR LF; the line ends are not part of the lines.
// Only the first `max_lines` are returned; a final line without an ending counts.
std::vector<std::string_view> split_lines(std::string_view text, std::size_t max_lines) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A line end at the end of the text adds no empty line: "a\nb\n" gives just "a" and "b".
  while (start < text.size() && lines.size() < max_lines) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Decodes one base64 line that must hold exactly N bytes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view line) {
  auto bytes = decode_base64(line);
  // The exact length is what lets the callers slice at fixed offsets without further bounds
  // checks.
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace

std::expected<MinisignPublicKey, UpdateError> read_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text, 2);
  if (lines.size() < 2) return std::unexpected(signature_encoding_error());
  // 42 bytes: 2 of algorithm tag, 8 of key id, 32 of key. The content of the first line is not
  // examined.
  auto raw = decode_exact<42>(lines[1]);
  if (!raw) return std::unexpected(signature_encoding_error());
  MinisignPublicKey key;
  std::copy_n(raw->begin(), 2, key.algorithm.begin());
  if (key.algorithm[0] != 'E' || (key.algorithm[1] != 'd' && key.algorithm[1] != 'D'))
    return std::unexpected(signature_algorithm_error());
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignSignature, UpdateError> read_minisign_signature(std::string_view text) {
  auto lines = split_lines(text, 4);
  if (lines.size() < 4) return std::unexpected(signature_encoding_error());
  // 74 bytes: 2 of algorithm tag, 8 of key id, 64 of signature.
  auto raw = decode_exact<74>(lines[1]);
  if (!raw) return std::unexpected(signature_encoding_error());
  if (lines[2].size() < kTrustedCommentPrefix.size() ||
      !lines[2].starts_with(kTrustedCommentPrefix))
    return std::unexpected(signature_encoding_error());
  auto global = decode_exact<64>(lines[3]);
  if (!global) return std::unexpected(signature_encoding_error());

  MinisignSignature sig;
  if ((*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D'))
    return std::unexpected(signature_algorithm_error());
  // The tag's second letter decides: "ED" sets prehashed, "Ed" leaves it false.
  sig.prehashed = (*raw)[1] == 'D';
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  // The lines are views into the caller's text, so the comment is copied to outlive it.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  sig.global_signature = *global;
  return sig;
}

}  // namespace dorvi::updates
