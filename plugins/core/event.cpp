// Event commands of the built-in event group (granted to the application's own pages):
// listening for the shell's own events, such as files dragged onto the window. The page's
// callbacks stay in the page; the shell keeps only which document listens to what.
#include "plugins/args.h"
#include "plugins/commands.h"

namespace dorvi::plugins {
namespace {

using nlohmann::json;

// An event name: letters, digits and - / : _, as the shell's own names use them.
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<std::uint32_t, std::string> id_argument(const Invocation& call, const Args& args,
                                                      std::string_view key) {
  auto value = args.optional_integer(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || **value < 0 || **value > 0xFFFFFFFF) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" +
                           std::string(call.command) + "`: expected a 32-bit unsigned integer");
  }
  return static_cast<std::uint32_t>(**value);
}

void listen(const Invocation& call, Reply reply) {
  Args args(call.command, call.args);
  auto event = args.required_string("event");
  if (!event) return reply(std::unexpected(event.error()));
  if (!valid_event_name(*event)) {
    return reply(std::unexpected(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  auto handler = id_argument(call, args, "handler");
  if (!handler) return reply(std::unexpected(handler.error()));
  answer(reply, call.services.listen_event(call.context.window_label, *event, *handler));
}

void unlisten(const Invocation& call, Reply reply) {
  Args args(call.command, call.args);
  auto id = id_argument(call, args, "eventId");
  if (!id) return reply(std::unexpected(id.error()));
  call.services.unlisten_event(call.context.window_label, *id);
  reply(json(nullptr));
}

}  // namespace

void add_event_commands(HandlerTable& table) {
  table.emplace("plugin:event|listen", listen);
  table.emplace("plugin:event|unlisten", unlisten);
}

}  // namespace dorvi::plugins
