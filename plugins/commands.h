// Registration of the native command handlers: each plugin's folder adds its own (core/ the
// shell's standard command groups).
#pragma once

#include <string>
#include <unordered_map>

#include "plugins/dispatcher.h"

namespace dorvi::plugins {

using HandlerTable =
    std::unordered_map<std::string, CommandHandler, permissions::StringHash, std::equal_to<>>;

void add_dialog_commands(HandlerTable& table);
void add_notification_commands(HandlerTable& table);
void add_opener_commands(HandlerTable& table);
void add_window_commands(HandlerTable& table);
void add_app_commands(HandlerTable& table);
void add_path_commands(HandlerTable& table);
void add_event_commands(HandlerTable& table);

// Answers with the value, or rejects with the error text.
template <typename T>
void answer(const Reply& reply, std::expected<T, std::string> result) {
  if (result) {
    reply(nlohmann::json(std::move(*result)));
  } else {
    reply(std::unexpected(std::move(result.error())));
  }
}

}  // namespace dorvi::plugins
