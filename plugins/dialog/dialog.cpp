// "plugin:dialog|message": a native message dialog with standard or custom buttons.
#include <algorithm>

#include "base/text.h"
#include "plugins/args.h"
#include "plugins/commands.h"

namespace dorvi::plugins {
namespace {

using nlohmann::json;
using platform::DialogKind;
using platform::MessageDialogRequest;

// labels and results run in parallel: the index of the chosen button picks the result. Both need
// the same length and at least one entry, with the cancelling button last, because message() falls
// back to the last result.
struct Buttons {
  std::vector<std::string> labels;   // shown on the buttons
  std::vector<std::string> results;  // what the page gets for each
  bool standard = true;              // labels of the standard set, not the page's own
};

// Quoted in the rejection texts, so it has to list the same names that decode_buttons() accepts.
constexpr std::string_view kVariants =
    "one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, `OkCustom`, `OkCancelCustom`, "
    "`YesNoCancelCustom`";

// The errors here name no key or command; message() adds both through Args::invalid().
std::expected<std::vector<std::string>, std::string> custom_labels(const json& value,
                                                                   std::size_t count) {
  // A single label comes as a bare string, "Save", while two or three come as an array of exactly
  // that length, ["Save", "Discard"].
  if (count == 1) {
    if (!value.is_string()) return std::unexpected(Args::invalid_type(value, "a string"));
    return std::vector<std::string>{value.get<std::string>()};
  }
  if (!value.is_array())
    return std::unexpected(Args::invalid_type(value, "a tuple of size " + std::to_string(count)));
  if (value.size() != count) {
    return std::unexpected("invalid length " + std::to_string(value.size()) +
                           ", expected a tuple of size " + std::to_string(count));
  }
  std::vector<std::string> labels;
  for (const json& item : value) {
    if (!item.is_string()) return std::unexpected(Args::invalid_type(item, "a string"));
    labels.push_back(item.get<std::string>());
  }
  return labels;
}

// A standard set is a string such as "YesNo"; a custom one is an object with one member, such as
// {"OkCancelCustom": ["Save", "Discard"]}.
std::expected<Buttons, std::string> decode_buttons(const json& value) {
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    // The label shown is "OK" but the page gets "Ok", the variant's spelling.
    if (name == "Ok") return Buttons{{"OK"}, {"Ok"}};
    if (name == "OkCancel") return Buttons{{"OK", "Cancel"}, {"Ok", "Cancel"}};
    if (name == "YesNo") return Buttons{{"Yes", "No"}, {"Yes", "No"}};
    if (name == "YesNoCancel") return Buttons{{"Yes", "No", "Cancel"}, {"Yes", "No", "Cancel"}};
    return std::unexpected("unknown variant `" + name + "`, expected " + std::string(kVariants));
  }
  if (!value.is_object()) return std::unexpected(Args::invalid_type(value, "a button set"));
  // This must precede begin(), since an empty object has no member to read.
  if (value.size() != 1)
    return std::unexpected("invalid value: map, expected map with a single key");
  const auto member = value.begin();
  const std::string& name = member.key();
  const json& inner = member.value();
  // Zero doubles as the mark of an unknown name, which also rejects a standard name used as a key,
  // as in {"Ok": "Fine"}.
  std::size_t count = 0;
  if (name == "OkCustom") count = 1;
  if (name == "OkCancelCustom") count = 2;
  if (name == "YesNoCancelCustom") count = 3;
  if (count == 0)
    return std::unexpected("unknown variant `" + name + "`, expected " + std::string(kVariants));
  auto labels = custom_labels(inner, count);
  if (!labels) return std::unexpected(labels.error());
  // With custom buttons the page gets back the label it sent.
  return Buttons{*labels, *labels, false};
}

// An unknown kind falls back to info and does not reject the call; "Warning" matches as "warning".
DialogKind decode_kind(std::string_view raw) {
  // ASCII rules, not the locale's: the kinds are protocol words.
  const std::string kind = base::ascii_lower(raw);
  if (kind == "warning") return DialogKind::warning;
  if (kind == "error") return DialogKind::error;
  return DialogKind::info;
}

// All arguments are decoded before the dialog is requested, so a rejected call shows nothing.
void message(const Invocation& call, Reply reply) {
  Args args(call.command, call.args);
  auto text = args.required_string("message");
  if (!text) return reply(std::unexpected(text.error()));
  auto title = args.optional_string("title");
  if (!title) return reply(std::unexpected(title.error()));
  auto kind = args.optional_string("kind");
  if (!kind) return reply(std::unexpected(kind.error()));
  auto buttons_value = args.optional("buttons");
  if (!buttons_value) return reply(std::unexpected(buttons_value.error()));
  // Stays in force when `buttons` is absent or null.
  Buttons buttons{{"OK"}, {"Ok"}};
  if (*buttons_value) {
    auto decoded = decode_buttons(**buttons_value);
    if (!decoded) return reply(std::unexpected(args.invalid("buttons", decoded.error())));
    buttons = std::move(*decoded);
  }

  // The title falls back to the product name only when absent or null; an empty string is kept.
  MessageDialogRequest request{call.context.window_label,
                               title->value_or(call.app.name),
                               *text,
                               kind->has_value() ? decode_kind(**kind) : DialogKind::info,
                               buttons.labels,
                               buttons.standard};
  // The callback may run after this function has returned, so it owns the reply and the results
  // and holds no reference to `call`.
  call.services.show_message_dialog(
      request, [reply = std::move(reply),
                results = std::move(buttons.results)](std::optional<std::size_t> chosen) {
        // Dismissing the dialog counts as the last button, the one that cancels.
        const std::size_t index = chosen && *chosen < results.size() ? *chosen : results.size() - 1;
        // For YesNoCancel, choice 0 answers "Yes", and no choice gives index 3 - 1 = 2, "Cancel".
        reply(json(results[index]));
      });
}

}  // namespace

void add_dialog_commands(HandlerTable& table) { table.emplace("plugin:dialog|message", message); }

}  // namespace dorvi::plugins
