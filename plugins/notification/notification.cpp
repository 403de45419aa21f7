// The notification plugin's commands that have a desktop meaning. The desktop asks the
// user nothing, so permission is always granted. The other granted notification commands
// have no handler and are answered "Command {} not found".
#include "plugins/args.h"
#include "plugins/commands.h"

namespace dorvi::plugins {
namespace {

using nlohmann::json;

// The kinds of JSON value an option can be checked for. A string_list is checked item by item, a
// list only for being an array, and any lets every value through.
enum class Type { string, integer, boolean, string_list, list, object, any };

struct OptionField {
  const char* name;
  Type type;
};

// Every member the options may hold; on the desktop only title, body, icon and sound
// have an effect, the others are checked and ignored.
constexpr OptionField kOptionFields[] = {
    {"id", Type::integer},         {"channelId", Type::string},
    {"title", Type::string},       {"body", Type::string},
    {"schedule", Type::any},       {"largeBody", Type::string},
    {"summary", Type::string},     {"actionTypeId", Type::string},
    {"group", Type::string},       {"groupSummary", Type::boolean},
    {"sound", Type::string},       {"inboxLines", Type::string_list},
    {"icon", Type::string},        {"largeIcon", Type::string},
    {"iconColor", Type::string},   {"attachments", Type::list},
    {"extra", Type::object},       {"ongoing", Type::boolean},
    {"autoCancel", Type::boolean}, {"silent", Type::boolean},
};

// Gives nothing when the value fits its kind, otherwise the message for the value at fault. In a
// string_list that is the first item that is not a string: for ["a", 3] the message is built from
// 3, not from the array. An empty array passes.
std::optional<std::string> type_error(const json& value, Type type) {
  switch (type) {
    case Type::string:
      return value.is_string() ? std::nullopt
                               : std::optional(Args::invalid_type(value, "a string"));
    case Type::integer:
      return value.is_number_integer() ? std::nullopt
                                       : std::optional(Args::invalid_type(value, "i32"));
    case Type::boolean:
      return value.is_boolean() ? std::nullopt
                                : std::optional(Args::invalid_type(value, "a boolean"));
    case Type::list:
      return value.is_array() ? std::nullopt
                              : std::optional(Args::invalid_type(value, "a sequence"));
    case Type::object:
      return value.is_object() ? std::nullopt : std::optional(Args::invalid_type(value, "a map"));
    case Type::string_list:
      if (!value.is_array()) return Args::invalid_type(value, "a sequence");
      for (const json& item : value) {
        if (!item.is_string()) return Args::invalid_type(item, "a string");
      }
      return std::nullopt;
    case Type::any:
      return std::nullopt;
  }
  // Each enumerator returns inside the switch; this covers a value outside them, so no path runs
  // off the end.
  return std::nullopt;
}

// An absent member and a null one both come back as nothing. The string test is needed even after
// notify()'s checks, because those let null through and get<std::string>() throws on it.
std::optional<std::string> text_member(const json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Each failed check returns with its error as the reply, so the notification is shown only after
// the whole record has passed.
void notify(const Invocation& call, Reply reply) {
  Args args(call.command, call.args);
  auto options = args.required("options");
  if (!options) return reply(std::unexpected(options.error()));
  const json& value = **options;
  // find() on anything but an object reports no member, so without this test an array would pass
  // the loop below and show a notification with no text.
  if (!value.is_object())
    return reply(std::unexpected(args.invalid("options", Args::invalid_type(value, "a map"))));
  // The table's order decides which error is reported: {"title": 5, "id": "x"} fails on id, which
  // is listed first. Members missing from the table are not looked at.
  for (const auto& field : kOptionFields) {
    auto it = value.find(field.name);
    // A null member counts as left out, whatever its kind.
    if (it == value.end() || it->is_null()) continue;
    if (auto error = type_error(*it, field.type))
      return reply(std::unexpected(args.invalid("options", *error)));
  }
  call.services.show_notification({call.app.identifier, text_member(value, "title"),
                                   text_member(value, "body"), text_member(value, "icon"),
                                   text_member(value, "sound")});
  reply(json(nullptr));
}

}  // namespace

void add_notification_commands(HandlerTable& table) {
  table.emplace("plugin:notification|is_permission_granted",
                [](const Invocation&, Reply reply) { reply(json(true)); });
  table.emplace("plugin:notification|request_permission",
                [](const Invocation&, Reply reply) { reply(json("granted")); });
  table.emplace("plugin:notification|notify", notify);
}

}  // namespace dorvi::plugins
