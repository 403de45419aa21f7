/*
 * Looks up one key of a command's arguments and converts it to a C++ type, turning each mismatch
 * into a finished rejection text. The typed getters start from required() or optional(), pass a
 * lookup error on unchanged, and test the JSON type before get(), which would otherwise throw. The
 * pointers handed out lead into the JSON value given to the constructor, which is referred to and
 * not copied, so it must outlive them.
 */
#include "plugins/args.h"

#include "base/json_describe.h"

namespace dorvi::plugins {

using nlohmann::json;

std::string Args::invalid(std::string_view key, std::string_view message) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(message);
  return text;
}

std::string Args::invalid_type(const json& found, std::string_view what) {
  return "invalid type: " + base::describe_json_value(found) + ", expected " + std::string(what);
}

std::expected<const json*, std::string> Args::optional(std::string_view key) const {
  if (args_.is_binary()) {
    return std::unexpected("command " + command_ + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  }
  // Arguments that are no object, such as null, count as having no keys, so a command with only
  // optional arguments still runs.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::expected<const json*, std::string> Args::required(std::string_view key) const {
  // For bytes, optional() takes its error branch, so no nullptr can come back from here.
  if (args_.is_binary()) return optional(key);
  if (args_.is_object()) {
    if (auto it = args_.find(key); it != args_.end()) return &*it;
  }
  return std::unexpected(
      invalid(key, "command " + command_ + " missing required key " + std::string(key)));
}

std::expected<std::string, std::string> Args::required_string(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string())
    return std::unexpected(invalid(key, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Args::optional_string(
    std::string_view key) const {
  auto value = optional(key);
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr) return std::optional<std::string>{};
  if (!(*value)->is_string())
    return std::unexpected(invalid(key, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::int64_t>, std::string> Args::optional_integer(
    std::string_view key) const {
  auto value = optional(key);
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr) return std::optional<std::int64_t>{};
  const json& v = **value;
  // is_number_integer() is also true for unsigned values, and one above INT64_MAX would wrap in
  // the conversion. So 9223372036854775808 gets the "invalid value" text below, while 1.5 gets the
  // type text.
  if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
    return v.get<std::int64_t>();
  }
  if (v.is_number_unsigned())
    return std::unexpected(invalid(key, "invalid value: integer `" + v.dump() + "`, expected i64"));
  return std::unexpected(invalid(key, invalid_type(v, "i64")));
}

std::expected<std::vector<std::string>, std::string> Args::required_string_list(
    std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_array())
    return std::unexpected(invalid(key, invalid_type(**value, "a sequence")));
  std::vector<std::string> out;
  // One item of another type rejects the whole list; an empty array gives an empty list.
  for (const json& item : **value) {
    if (!item.is_string()) return std::unexpected(invalid(key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace dorvi::plugins
