// Registration of the native command handlers, one file per plugin or command group.
#pragma once

#include <string>
#include <unordered_map>

#include "permissions/dispatcher.h"

namespace dorvi::permissions::commands {

using HandlerTable = std::unordered_map<std::string, CommandHandler, StringHash, std::equal_to<>>;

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

}  // namespace dorvi::permissions::commands
