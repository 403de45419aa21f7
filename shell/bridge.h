#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "shell/app_context.h"
#include "shell/document_keys.h"

namespace dorvi::shell {

// A fresh random invoke key: 32 bytes from the system's random source, as hex.
std::string make_invoke_key();

// The bridge script with the invoke key written into its closure, followed by `users`, the
// scripts that use it, as one script.
std::string bridge_script(std::string_view key, const std::vector<std::string>& users = {});

// The one answer a call without a valid key gets, whatever it asked.
extern const char* const kRefusedCall;

// Whether two addresses have the same scheme, host and port.
bool same_origin(std::string_view document_url, std::string_view committed_url);

// Handles one message posted by a page: checks the invoke key of the committed document
// and that the call comes from a document of the committed document's origin, decodes the
// command and its arguments and hands them to `dispatch` with the call's origin. Any other
// message is answered with kRefusedCall at once, so a frame or script that lacks the key
// learns nothing and holds nothing. Main thread.
void handle_bridge_message(const platform::BridgeMessage& message, DocumentKeys& keys,
                           const std::string& window_label, const CommandDispatch& dispatch,
                           platform::BridgeReply reply);

}  // namespace dorvi::shell
