#include "shell/bridge.h"

#include <iostream>
#include <random>

#include "shell/shell_scripts.h"

namespace dorvi::shell {

namespace {
constexpr std::string_view kKeyPlaceholder = "@DORVI_INVOKE_KEY@";

// Compares in time independent of where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}
}  // namespace

std::string make_invoke_key() {
  std::random_device random;  // the kernel's random source on Linux
  std::string key;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    const auto byte = random() & 0xff;
    key += kHex[byte >> 4];
    key += kHex[byte & 0xf];
  }
  return key;
}

std::string bridge_script(std::string_view key) {
  std::string script(scripts::bridge_js);
  if (const auto at = script.find(kKeyPlaceholder); at != std::string::npos) {
    script.replace(at, kKeyPlaceholder.size(), key);
  }
  return script;
}

void handle_bridge_message(const platform::BridgeMessage& message, std::string_view key,
                           const std::string& window_label, const CommandDispatch& dispatch,
                           platform::BridgeReply reply) {
  const nlohmann::json call = nlohmann::json::parse(message.json, nullptr, false);
  const bool keyed = call.is_object() && call.contains("key") && call["key"].is_string() &&
                     same_key(call["key"].get_ref<const std::string&>(), key);
  if (!keyed) {
    // Never print the key, ours or the caller's.
    std::cerr << "dorvi: dropped a page bridge call without a valid invoke key" << std::endl;
    return;
  }
  if (!call.contains("cmd") || !call["cmd"].is_string()) {
    reply(std::unexpected(std::string("invalid args: missing command name")));
    return;
  }
  const std::string command = call["cmd"];
  // Raw bytes travel as a list of numbers under "bytes"; everything else is passed on as
  // the page sent it, for the command's own argument checks to judge.
  nlohmann::json args = nlohmann::json::object();
  if (call.contains("bytes") && call["bytes"].is_array()) {
    std::vector<std::uint8_t> bytes;
    for (const auto& b : call["bytes"]) {
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) {
        reply(std::unexpected(std::string("invalid args: raw bytes must be numbers 0-255")));
        return;
      }
      bytes.push_back(b.get<std::uint8_t>());
    }
    args = nlohmann::json::binary(std::move(bytes));
  } else if (call.contains("args")) {
    args = call["args"];
  }
  if (!dispatch) {
    reply(std::unexpected("Command " + command + " not found"));
    return;
  }
  CallOrigin origin{window_label, window_label, message.committed_url};
  dispatch(origin, command, args,
           [reply = std::move(reply)](std::expected<nlohmann::json, std::string> result) {
             if (result) {
               reply(result->dump());
             } else {
               reply(std::unexpected(result.error()));
             }
           });
}

}  // namespace dorvi::shell
