// Window commands: the badge count (granted to the live site) and the read-only window
// getters of the built-in window and webview groups (granted to the application's own
// pages). Each takes an optional `label`; without it the calling window is meant.
#include "plugins/args.h"
#include "plugins/commands.h"

namespace dorvi::plugins {
namespace {

using nlohmann::json;
using platform::WindowInfo;

// A null label counts as absent, but an empty string is taken as a label and does not fall back to
// the calling window.
std::expected<std::string, std::string> target_label(const Invocation& call, const Args& args) {
  auto label = args.optional_string("label");
  if (!label) return std::unexpected(label.error());
  return label->value_or(call.context.window_label);
}

// Both arguments are decoded before the service is called, so a call with a malformed value
// changes nothing. An absent or null `value` goes on as an empty optional, and numbers, zero and
// negative ones included, are passed through unchanged.
void set_badge_count(const Invocation& call, Reply reply) {
  Args args(call.command, call.args);
  auto label = target_label(call, args);
  if (!label) return reply(std::unexpected(label.error()));
  auto value = args.optional_integer("value");
  if (!value) return reply(std::unexpected(value.error()));
  // The service can still refuse; its error text then becomes the rejection, and success is
  // answered with null.
  if (auto set = call.services.set_badge_count(*label, *value); !set)
    return reply(std::unexpected(set.error()));
  reply(json(nullptr));
}

// The nested braces form a JSON object, because each inner pair starts with a string: a size of
// 800 by 600 gives {"width": 800, "height": 600}.
json size_json(WindowInfo::Size size) { return {{"width", size.width}, {"height", size.height}}; }
json position_json(WindowInfo::Position position) { return {{"x", position.x}, {"y", position.y}}; }

using Getter = json (*)(const WindowInfo&);

// Each getter answers from one snapshot of the window's state.
CommandHandler window_getter(Getter getter) {
  // The label is resolved for each call, so one handler serves all windows. An empty result from
  // window_info() must be caught before the getter runs, since the getter dereferences it.
  return [getter](const Invocation& call, Reply reply) {
    Args args(call.command, call.args);
    auto label = target_label(call, args);
    if (!label) return reply(std::unexpected(label.error()));
    auto info = call.services.window_info(*label);
    if (!info) return reply(std::unexpected("window not found"));
    reply(getter(*info));
  };
}

}  // namespace

void add_window_commands(HandlerTable& table) {
  table.emplace("plugin:window|set_badge_count", set_badge_count);
  // Each row pairs the command name after the bar with the function that picks its value. The
  // lambdas capture nothing, which lets them convert to the plain Getter pointer; one with a
  // capture would not compile here. An unset theme is answered with null, so the page can tell it
  // from a named one.
  const std::pair<const char*, Getter> getters[] = {
      {"title", [](const WindowInfo& w) { return json(w.title); }},
      {"is_focused", [](const WindowInfo& w) { return json(w.focused); }},
      {"is_maximized", [](const WindowInfo& w) { return json(w.maximized); }},
      {"is_minimized", [](const WindowInfo& w) { return json(w.minimized); }},
      {"is_fullscreen", [](const WindowInfo& w) { return json(w.fullscreen); }},
      {"is_visible", [](const WindowInfo& w) { return json(w.visible); }},
      {"is_resizable", [](const WindowInfo& w) { return json(w.resizable); }},
      {"is_decorated", [](const WindowInfo& w) { return json(w.decorated); }},
      {"is_closable", [](const WindowInfo& w) { return json(w.closable); }},
      {"is_maximizable", [](const WindowInfo& w) { return json(w.maximizable); }},
      {"is_minimizable", [](const WindowInfo& w) { return json(w.minimizable); }},
      {"is_always_on_top", [](const WindowInfo& w) { return json(w.always_on_top); }},
      {"is_enabled", [](const WindowInfo& w) { return json(w.enabled); }},
      {"inner_size", [](const WindowInfo& w) { return size_json(w.inner_size); }},
      {"outer_size", [](const WindowInfo& w) { return size_json(w.outer_size); }},
      {"inner_position", [](const WindowInfo& w) { return position_json(w.inner_position); }},
      {"outer_position", [](const WindowInfo& w) { return position_json(w.outer_position); }},
      {"scale_factor", [](const WindowInfo& w) { return json(w.scale_factor); }},
      {"theme", [](const WindowInfo& w) { return w.theme ? json(*w.theme) : json(nullptr); }},
  };
  // window_getter() copies the function pointer into the handler, so the handlers stay valid after
  // this local array is gone. The row "title" becomes "plugin:window|title".
  for (const auto& [name, getter] : getters)
    table.emplace(std::string("plugin:window|") + name, window_getter(getter));
  // This command concerns no single window, so it reads no arguments and a `label` sent along has
  // no effect.
  table.emplace("plugin:window|get_all_windows", [](const Invocation& call, Reply reply) {
    reply(json(call.services.window_labels()));
  });
}

}  // namespace dorvi::plugins
