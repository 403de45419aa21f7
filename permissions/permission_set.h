// The resolved page permission set: which command each page may call, with which scopes,
// and the check that every call from a page passes before its command runs.
//
// Built once while the application context is created, read-only afterwards, so any
// thread may call check() concurrently.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "permissions/embedded_data.h"
#include "permissions/glob.h"
#include "permissions/manifest.h"
#include "permissions/url.h"
#include "permissions/url_pattern.h"

namespace dorvi::permissions {

// Who a resolved entry applies to: the window and webview label globs of its capability.
struct LabelTargets {
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
};

struct ResolvedEntry {
  const UrlPattern* remote = nullptr;  // nullptr: the application's own (local) pages
  std::size_t remote_index = 0;        // the pattern's index in PermissionSet::patterns()
  const LabelTargets* targets = nullptr;
  std::optional<std::uint32_t> scope_id;  // names an inline scope of command_scopes()

  bool is_local() const { return remote == nullptr; }
};

// Where a call comes from, judged from the committed top document. Building it parses the
// address once; the shell may keep one per committed document and reuse it for every call.
class CallOrigin {
 public:
  static CallOrigin local() { return CallOrigin(); }
  // A remote page; an address that does not parse matches no pattern.
  static CallOrigin remote(std::string_view url);
  // The document is local when the shell served it under the app scheme (is_app_url).
  static CallOrigin of_document(std::string_view url);

  bool is_local() const { return local_; }
  const ParsedUrl* url() const { return url_ ? &*url_ : nullptr; }

 private:
  bool local_ = true;
  std::optional<ParsedUrl> url_;
};

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  const CallOrigin& origin;
};

// Access granted: the entries of the command that matched the caller. The plugin finds
// its scopes through them.
struct Grant {
  std::span<const ResolvedEntry> entries;  // all entries of the command
  std::uint64_t matched = 0;               // bit i set: entries[i] matched the caller

  std::vector<std::uint32_t> scope_ids() const;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using CommandTable =
    std::unordered_map<std::string, std::vector<ResolvedEntry>, StringHash, std::equal_to<>>;

class PermissionSet {
 public:
  // Resolves the capabilities in order against the manifests.
  static std::expected<PermissionSet, std::string> resolve(
      std::span<const Manifest> manifests, std::span<const Capability> capabilities);
  // The capabilities compiled into the application resolved against `manifests` (the
  // registered plugins' permission manifests), for the service host of this build.
  static std::expected<PermissionSet, std::string> from_manifests(
      std::span<const EmbeddedFile> manifests);
  // The same for another service host (tests).
  static std::expected<PermissionSet, std::string> from_manifests(
      std::span<const EmbeddedFile> manifests, std::string_view service_host);

  PermissionSet(PermissionSet&&) = default;
  PermissionSet& operator=(PermissionSet&&) = default;
  PermissionSet(const PermissionSet&) = delete;
  PermissionSet& operator=(const PermissionSet&) = delete;

  // The check, in this order: a denied entry that matches the origin refuses; then the
  // allowed entries count when their context matches the origin and a window or webview
  // glob matches the label; no such entry refuses with "Command {} not allowed by ACL".
  std::expected<Grant, std::string> check(std::string_view command, const Caller& caller) const;

  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }
  const std::map<std::uint32_t, Scope>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, Scope, std::less<>>& global_scopes() const { return global_scopes_; }
  const Scope* command_scope(std::uint32_t id) const;
  const Scope* global_scope(std::string_view plugin) const;

  // The addresses whose top documents get the page bridge, as the web engine's user-script
  // patterns: the application's own pages and the hosts the capabilities name over http(s).
  std::vector<std::string> injection_allow_list(std::string_view app_scheme) const;

 private:
  PermissionSet() = default;

  // Owned behind pointers so entries keep pointing at them when the set moves.
  std::vector<std::unique_ptr<UrlPattern>> patterns_;
  std::vector<std::unique_ptr<LabelTargets>> targets_;
  CommandTable allowed_;
  CommandTable denied_;
  std::map<std::uint32_t, Scope> command_scopes_;
  std::map<std::string, Scope, std::less<>> global_scopes_;

  friend class Resolver;
};

// The rejection texts pages see.
std::string not_allowed_message(std::string_view command);
std::string not_found_message(std::string_view command);  // bare command name

// Whether an address is one of the application's own pages: the app scheme with the
// host "localhost".
bool is_app_url(std::string_view url);

}  // namespace dorvi::permissions
