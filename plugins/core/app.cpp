// The built-in app group's getters: what the running application reports about itself.
#include "plugins/commands.h"

namespace dorvi::plugins {

void add_app_commands(HandlerTable& table) {
  table.emplace("plugin:app|name",
                [](const Invocation& call, Reply reply) { reply(nlohmann::json(call.app.name)); });
  table.emplace("plugin:app|version", [](const Invocation& call, Reply reply) {
    reply(nlohmann::json(call.app.version));
  });
  table.emplace("plugin:app|identifier", [](const Invocation& call, Reply reply) {
    reply(nlohmann::json(call.app.identifier));
  });
  // The shell is built with the application, so it carries the application's version.
  table.emplace("plugin:app|shell_version", [](const Invocation& call, Reply reply) {
    reply(nlohmann::json(call.app.version));
  });
}

}  // namespace dorvi::plugins
