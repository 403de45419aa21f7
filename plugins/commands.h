// What the command handlers of every plugin folder share. Each folder adds its own handlers
// to the table through its plugin (plugin.h).
#pragma once

#include <string>

#include "plugins/dispatcher.h"

namespace dorvi::plugins {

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
