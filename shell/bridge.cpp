#include "shell/bridge.h"

#include <sodium.h>

#include <array>
#include <iostream>
#include <optional>

#include "permissions/url.h"
#include "shell/shell_scripts.h"

namespace dorvi::shell {

namespace {
constexpr std::string_view kKeyPlaceholder = "@DORVI_INVOKE_KEY@";

// scheme://host[:port] of an address, or nothing when it has no host to speak of.
std::optional<std::string> origin_of(std::string_view url) {
  auto parsed = permissions::parse_url(url);
  if (!parsed || parsed->hostname.empty()) return std::nullopt;
  std::string origin = parsed->protocol + "://" + parsed->hostname;
  if (!parsed->port.empty()) origin += ":" + parsed->port;
  return origin;
}
}  // namespace

const char* const kRefusedCall = "Call refused";

std::string make_invoke_key() {
  if (sodium_init() < 0) std::abort();  // no random source: nothing safe can be done
  std::array<unsigned char, 32> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 65> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  sodium_memzero(bytes.data(), bytes.size());
  return std::string(hex.data(), 64);
}

std::string bridge_script(std::string_view key, const std::vector<std::string>& users) {
  std::string bridge(scripts::bridge_js);
  if (const auto at = bridge.find(kKeyPlaceholder); at != std::string::npos) {
    bridge.replace(at, kKeyPlaceholder.size(), key);
  }
  // One script for the bridge and its users, so they always arrive together and in order.
  // A document that is set up while the script is being swapped may get two of them: the
  // first one wins and the second steps aside.
  std::string script =
      "(function () {\n"
      "if (Object.prototype.hasOwnProperty.call(window, '__dorviInvoke')) return;\n";
  script += bridge;
  for (const std::string& user : users) {
    script += "\n";
    script += user;
  }
  script += "\n})();\n";
  return script;
}

bool same_origin(std::string_view document_url, std::string_view committed_url) {
  const auto a = origin_of(document_url);
  const auto b = origin_of(committed_url);
  return a && b && *a == *b;
}

void handle_bridge_message(const platform::BridgeMessage& message, DocumentKeys& keys,
                           const std::string& window_label, const CommandDispatch& dispatch,
                           platform::BridgeReply reply) {
  const nlohmann::json call = nlohmann::json::parse(message.json, nullptr, false);
  const bool keyed = call.is_object() && call.contains("key") && call["key"].is_string() &&
                     keys.accepts(call["key"].get_ref<const std::string&>());
  // The bridge script stamps every call with its document's address, captured before any
  // page script ran; a call whose document is not the committed one's origin was sent by a
  // document that is gone and must not be judged by its successor.
  const bool from_committed =
      keyed && call.contains("doc") && call["doc"].is_string() &&
      same_origin(call["doc"].get_ref<const std::string&>(), message.committed_url);
  if (!from_committed) {
    // One fixed answer that says nothing about keys or commands, given at once so that no
    // flood of such calls holds anything beyond its own message. Never print a key.
    if (keys.first_drop_of_document()) {
      std::cerr << "dorvi: refused page bridge calls without a valid invoke key" << std::endl;
    }
    reply(std::unexpected(std::string(kRefusedCall)));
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
