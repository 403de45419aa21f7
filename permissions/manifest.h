// The permission data as written in the data files: plugin permission manifests and
// capabilities. Parsing checks the shape and gives a clear message for a bad file.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::permissions {

// Allowed and denied values; the plugin that owns the scope gives them their meaning
// (the opener reads records with a "url" glob).
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Permission {
  std::string identifier;          // e.g. "allow-message"
  std::vector<std::string> allow;  // bare command names
  std::vector<std::string> deny;
  std::optional<Scope> scope;
};

struct PermissionSetDefinition {
  std::string identifier;                // e.g. "default"
  std::vector<std::string> permissions;  // same-plugin identifiers, or "plugin:identifier"
};

struct Manifest {
  std::string plugin;  // "opener", or "core:window" for a built-in command group
  std::vector<Permission> permissions;
  std::vector<PermissionSetDefinition> sets;
};

struct PermissionReference {
  std::string identifier;      // "plugin:identifier", e.g. "opener:allow-open-url"
  std::optional<Scope> scope;  // inline scope for this reference only
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // label globs
  std::vector<std::string> webviews;  // label globs
  bool local = false;
  std::vector<std::string> remote;  // URL pattern strings
  std::vector<PermissionReference> permissions;
};

// A manifest file lists its plugin's commands; each gets an "allow-" and a "deny-"
// permission named after it (underscores become hyphens). Further permissions and the
// sets are written out.
std::expected<Manifest, std::string> parse_manifest(std::string_view json_text);

// The placeholder "@SERVICE_HOST@" in the file stands for the service host of the build.
std::expected<Capability, std::string> parse_capability(std::string_view json_text,
                                                        std::string_view service_host);

// "plugin:command" for "plugin:dialog|message", "plugin:window|title" for core:window.
std::string full_command_name(std::string_view plugin, std::string_view command);

}  // namespace dorvi::permissions
