// libFuzzer target: the update manifest reader, from raw body bytes through the JSON
// parser that records duplicate keys to the Release.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updates/manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto release = dorvi::updates::read_manifest_text(text);
  if (release) {
    // Whatever was accepted must print back as a version that parses again.
    auto again = dorvi::updates::parse_semver(release->version.to_string());
    if (!again || !(*again == release->version)) __builtin_trap();
    if (release->pub_date) (void)release->pub_date->to_string();
  }
  return 0;
}
