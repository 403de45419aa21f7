// libFuzzer target: the minisign signature and public key file readers, the base64 and
// UTF-8 layers around them, and verification with the input as signature text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "updates/verification/minisign.h"
#include "updates/verification/text_codecs.h"
#include "updates/verification/verify.h"

namespace {
// A well-formed public key (its secret half is not kept anywhere).
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjJBOTI1OEIwNjVGMjBEQwpSV1RjSUY4R2l5V3BZdW"
    "5wMWh4endEVFIx"
    "N3o1S3J1NlNFdFdaZGM5bHlqa1NDVk41NG5MNDBQMAo=";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorvi::updates;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)read_minisign_signature(text);
  (void)read_minisign_public_key(text);
  (void)dorvi::base::is_valid_utf8(text);
  if (auto decoded = decode_base64(text)) {
    std::string_view inner(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    (void)read_minisign_signature(inner);
  }
  static const std::vector<std::uint8_t> package{'p', 'k', 'g'};
  // Fuzzed bytes must never verify against a key whose secret nobody holds.
  if (verify_package({package, text, kPublicKey, "1.0.0", false, std::nullopt})) __builtin_trap();
  (void)signature_is_prehashed(text);
  return 0;
}
