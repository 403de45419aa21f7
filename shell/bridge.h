#pragma once

#include <string>
#include <string_view>

#include "platform/backend.h"
#include "shell/app_context.h"

namespace dorvi::shell {

// A fresh random invoke key: 32 bytes from the system's random source, as hex.
std::string make_invoke_key();

// The bridge script with the invoke key written into its closure.
std::string bridge_script(std::string_view key);

// Handles one message posted by a page: checks the invoke key, decodes the command and its
// arguments and hands them to `dispatch` with the call's origin. A message without the
// right key is dropped unanswered, so a frame or script that lacks the key learns nothing.
// Main thread.
void handle_bridge_message(const platform::BridgeMessage& message, std::string_view key,
                           const std::string& window_label, const CommandDispatch& dispatch,
                           platform::BridgeReply reply);

}  // namespace dorvi::shell
