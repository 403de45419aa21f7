/*
 * Turns the JSON text of permission manifests and capabilities into plain structs. Both parsers go
 * through parse_json, then a builder that reads members with the small typed helpers, and the
 * first problem travels back as an error text that gains context on the way out. References
 * between permissions, sets and plugins stay unchecked strings here; resolution looks them up
 * later. The full command name built at the end is the key under which resolution files a command
 * and the check finds it.
 */
#include "permissions/manifest.h"

#include <algorithm>

namespace dorvi::permissions {
namespace {

using nlohmann::json;

constexpr std::string_view kHostPlaceholder = "@SERVICE_HOST@";

// With exceptions off, a syntax error comes back as a discarded value. The object test matters to
// the builders, since json::value() throws on any other type.
std::expected<json, std::string> parse_json(std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected("not valid JSON");
  if (!value.is_object()) return std::unexpected("the top level must be an object");
  return value;
}

// A missing member and one of the wrong type give the same error.
std::expected<std::string, std::string> string_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::unexpected(std::string("\"") + key + "\" must be a string");
  return it->get<std::string>();
}

// An absent list is empty; a present one must hold only strings.
std::expected<std::vector<std::string>, std::string> string_list(const json& object,
                                                                 const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::vector<std::string>{};
  if (!it->is_array() || !std::ranges::all_of(*it, [](const json& v) { return v.is_string(); })) {
    return std::unexpected(std::string("\"") + key + "\" must be a list of strings");
  }
  return it->get<std::vector<std::string>>();
}

// No "allow" and no "deny" means no scope at all, while {"allow": []} gives a scope that is
// present but empty. The list elements are copied as they are, because their form is up to the
// plugin.
std::expected<std::optional<Scope>, std::string> scope_of(const json& object) {
  const bool has_allow = object.contains("allow"), has_deny = object.contains("deny");
  if (!has_allow && !has_deny) return std::optional<Scope>{};
  Scope scope;
  for (auto [key, target] : {std::pair{"allow", &scope.allow}, std::pair{"deny", &scope.deny}}) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    if (!it->is_array())
      return std::unexpected(std::string("scope \"") + key + "\" must be a list");
    target->assign(it->begin(), it->end());
  }
  return scope;
}

std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

std::expected<Manifest, std::string> manifest_from(const json& root) {
  Manifest manifest;
  auto plugin = string_member(root, "plugin");
  if (!plugin) return std::unexpected(plugin.error());
  manifest.plugin = *plugin;
  auto commands = string_list(root, "commands");
  if (!commands) return std::unexpected(commands.error());
  // The generated permissions go in before the written ones. A command "open_url" yields
  // "allow-open-url" and "deny-open-url", both still carrying the underscored name as the command.
  for (const auto& command : *commands) {
    manifest.permissions.push_back({"allow-" + hyphenated(command), {command}, {}, {}});
    manifest.permissions.push_back({"deny-" + hyphenated(command), {}, {command}, {}});
  }
  for (const json& entry : root.value("permissions", json::array())) {
    if (!entry.is_object()) return std::unexpected("every permission must be an object");
    Permission permission;
    auto id = string_member(entry, "identifier");
    auto allow = string_list(entry, "allow");
    auto deny = string_list(entry, "deny");
    if (!id) return std::unexpected(id.error());
    if (!allow) return std::unexpected(allow.error());
    if (!deny) return std::unexpected(deny.error());
    permission.identifier = *id;
    permission.allow = *allow;
    permission.deny = *deny;
    if (auto it = entry.find("scope"); it != entry.end()) {
      if (!it->is_object())
        return std::unexpected("permission " + *id + ": \"scope\" must be an object");
      auto scope = scope_of(*it);
      if (!scope) return std::unexpected("permission " + *id + ": " + scope.error());
      permission.scope = std::move(*scope);
    }
    // The list already holds the generated permissions, so a written "allow-open-url" clashes with
    // the one made for open_url. Without this test the later definition would be ignored silently,
    // as the lookup by identifier stops at the first hit.
    if (std::ranges::any_of(manifest.permissions,
                            [&](const Permission& p) { return p.identifier == *id; })) {
      return std::unexpected("permission " + *id + " is defined twice");
    }
    manifest.permissions.push_back(std::move(permission));
  }
  for (const json& entry : root.value("sets", json::array())) {
    if (!entry.is_object()) return std::unexpected("every set must be an object");
    auto id = string_member(entry, "identifier");
    auto permissions = string_list(entry, "permissions");
    if (!id) return std::unexpected(id.error());
    if (!permissions) return std::unexpected(permissions.error());
    // Members are kept as text, so an unknown one surfaces when a capability that uses the set is
    // resolved.
    manifest.sets.push_back({*id, *permissions});
  }
  return manifest;
}

std::expected<Capability, std::string> capability_from(const json& root) {
  Capability capability;
  auto id = string_member(root, "identifier");
  if (!id) return std::unexpected(id.error());
  capability.identifier = *id;
  auto windows = string_list(root, "windows");
  auto webviews = string_list(root, "webviews");
  auto remote = string_list(root, "remote");
  if (!windows) return std::unexpected(windows.error());
  if (!webviews) return std::unexpected(webviews.error());
  if (!remote) return std::unexpected(remote.error());
  capability.windows = *windows;
  capability.webviews = *webviews;
  capability.remote = *remote;
  // An absent "local" counts as false, so a capability must ask for the application's own pages
  // explicitly.
  auto local = root.find("local");
  if (local != root.end() && !local->is_boolean())
    return std::unexpected("\"local\" must be true or false");
  capability.local = local != root.end() && local->get<bool>();
  // Unlike the label and remote lists, this one is required: leaving it out is an error, while an
  // empty list is accepted.
  auto permissions = root.find("permissions");
  if (permissions == root.end() || !permissions->is_array())
    return std::unexpected("\"permissions\" must be a list");
  // A plain string is a reference without an inline scope. The object form may add "allow" and
  // "deny" beside the identifier, and without either it means the same as the string.
  for (const json& entry : *permissions) {
    if (entry.is_string()) {
      capability.permissions.push_back({entry.get<std::string>(), {}});
      continue;
    }
    if (!entry.is_object())
      return std::unexpected("a permission reference must be a text or an object");
    auto ref = string_member(entry, "identifier");
    if (!ref) return std::unexpected(ref.error());
    auto scope = scope_of(entry);
    if (!scope) return std::unexpected("reference " + *ref + ": " + scope.error());
    capability.permissions.push_back({*ref, std::move(*scope)});
  }
  return capability;
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view json_text) {
  auto root = parse_json(json_text);
  if (!root) return std::unexpected("permission manifest: " + root.error());
  auto manifest = manifest_from(*root);
  if (!manifest) return std::unexpected("permission manifest: " + manifest.error());
  return manifest;
}

std::expected<Capability, std::string> parse_capability(std::string_view json_text,
                                                        std::string_view service_host) {
  // The host is substituted into the text before parsing, so it must not be able to
  // change the JSON structure.
  const bool host_ok = !service_host.empty() && std::ranges::all_of(service_host, [](char c) {
    // Quotes and backslashes are excluded, so the host cannot end a JSON string early. Upper-case
    // letters are refused, not converted: "Example.com" is an error.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  if (!host_ok)
    return std::unexpected("capability: the service host must be a lower-case host name");
  std::string text(json_text);
  // The search resumes behind the inserted host, so replaced text is not scanned again and a file
  // may contain the placeholder several times.
  for (std::size_t at = text.find(kHostPlaceholder); at != std::string::npos;
       at = text.find(kHostPlaceholder, at + service_host.size())) {
    text.replace(at, kHostPlaceholder.size(), service_host);
  }
  auto root = parse_json(text);
  if (!root) return std::unexpected("capability: " + root.error());
  auto capability = capability_from(*root);
  if (!capability) return std::unexpected("capability: " + capability.error());
  return capability;
}

std::string full_command_name(std::string_view plugin, std::string_view command) {
  // Dropping the five characters of "core:" lets built-in groups share the naming scheme of
  // plugins.
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  std::string name = "plugin:";
  name += plugin;
  name += '|';
  name += command;
  return name;
}

}  // namespace dorvi::permissions
