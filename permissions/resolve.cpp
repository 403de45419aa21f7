// Resolution of the capabilities into the command tables.
#include <algorithm>
#include <set>

#include "dorvi/build_settings.h"
#include "permissions/embedded_data.h"
#include "permissions/permission_set.h"

namespace dorvi::permissions {

// Builds one PermissionSet from manifests and capabilities. It keeps pointers into the manifests
// while it works, so they must stay unchanged until run() returns; the finished set holds its own
// patterns, label globs and scope copies. Since run() moves the set out, a Resolver serves for one
// run.
class Resolver {
 public:
  explicit Resolver(std::span<const Manifest> manifests) : manifests_(manifests) {}

  std::expected<PermissionSet, std::string> run(std::span<const Capability> capabilities) {
    for (const Capability& capability : capabilities) {
      if (auto added = add_capability(capability); !added) {
        return std::unexpected("capability " + capability.identifier + ": " + added.error());
      }
    }
    // Grant::matched has one bit per allowed entry, hence the limit. Denied entries are merely
    // scanned and need no such limit.
    for (const auto& [name, entries] : set_.allowed_) {
      if (entries.size() > 64) return std::unexpected(name + " has more than 64 entries");
    }
    return std::move(set_);
  }

 private:
  struct Context {
    const UrlPattern* remote;
    std::size_t remote_index;
  };
  struct Granted {
    const Manifest* manifest;
    const Permission* permission;
  };

  // Adds one table entry for each combination of context and granted command. With local pages and
  // two remote patterns there are three contexts, so a reference that allows two commands adds six
  // entries, all sharing the same label targets.
  std::expected<void, std::string> add_capability(const Capability& capability) {
    auto targets = std::make_unique<LabelTargets>();
    for (const auto& w : capability.windows) targets->windows.emplace_back(w);
    for (const auto& w : capability.webviews) targets->webviews.emplace_back(w);
    std::vector<Context> contexts;
    if (capability.local) contexts.push_back({nullptr, 0});
    for (const auto& text : capability.remote) {
      auto pattern = UrlPattern::parse(text);
      if (!pattern) return std::unexpected(pattern.error());
      set_.patterns_.push_back(std::make_unique<UrlPattern>(std::move(*pattern)));
      // The index counts patterns across all capabilities, and the memo in the check relies on it
      // being unique. The same pattern text in two capabilities is stored twice under two indexes.
      contexts.push_back({set_.patterns_.back().get(), set_.patterns_.size() - 1});
    }
    // The raw pointer is taken before the move empties targets; the object itself stays where it
    // is.
    const LabelTargets* target = targets.get();
    set_.targets_.push_back(std::move(targets));

    for (const PermissionReference& reference : capability.permissions) {
      std::vector<Granted> granted;
      if (auto expanded = expand(reference.identifier, granted, 0); !expanded) return expanded;
      // One id covers all commands the reference expands to, so a scope written on a set applies
      // to each of its members. References without an inline scope use up no id.
      std::optional<std::uint32_t> scope_id;
      if (reference.scope) {
        scope_id = next_scope_id_++;
        set_.command_scopes_.emplace(*scope_id, *reference.scope);
      }
      for (const Granted& g : granted) {
        for (const auto& command : g.permission->allow) {
          append(set_.allowed_, full_command_name(g.manifest->plugin, command), contexts, target,
                 scope_id);
        }
        for (const auto& command : g.permission->deny) {
          append(set_.denied_, full_command_name(g.manifest->plugin, command), contexts, target,
                 scope_id);
        }
        add_global_scope(g);
      }
    }
    return {};
  }

  static void append(CommandTable& table, const std::string& command,
                     const std::vector<Context>& contexts, const LabelTargets* target,
                     std::optional<std::uint32_t> scope_id) {
    // With no contexts this still creates an empty list for the command, which the check refuses
    // just like a missing one.
    auto& entries = table[command];
    for (const Context& context : contexts) {
      entries.push_back({context.remote, context.remote_index, target, scope_id});
    }
  }

  // A permission's own scope applies to every command of its plugin. A permission granted
  // twice adds its scope once.
  void add_global_scope(const Granted& g) {
    // Permissions are recognized by address, which works because the manifests do not move during
    // the run. One reached through two capabilities is inserted the first time and skipped the
    // second.
    if (!g.permission->scope || !scoped_.insert(g.permission).second) return;
    // The key is the manifest's plugin name in full, so a built-in group is found under
    // "core:window", not "window".
    Scope& scope = set_.global_scopes_[g.manifest->plugin];
    scope.allow.insert(scope.allow.end(), g.permission->scope->allow.begin(),
                       g.permission->scope->allow.end());
    scope.deny.insert(scope.deny.end(), g.permission->scope->deny.begin(),
                      g.permission->scope->deny.end());
  }

  // "core:window:allow-set-badge-count" is plugin "core:window", identifier after the last ':'.
  std::expected<void, std::string> expand(std::string_view reference, std::vector<Granted>& out,
                                          int depth) {
    // This also ends the recursion when a set contains itself. The capability's own reference is
    // depth 0, so depth 8 is still accepted and depth 9 fails.
    if (depth > 8)
      return std::unexpected("permission sets nest too deeply at " + std::string(reference));
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos)
      return std::unexpected("reference without plugin: " + std::string(reference));
    const std::string_view plugin = reference.substr(0, colon), id = reference.substr(colon + 1);
    auto manifest = std::ranges::find(manifests_, plugin, &Manifest::plugin);
    if (manifest == manifests_.end())
      return std::unexpected("unknown plugin in " + std::string(reference));
    // Permissions are searched before sets, so a permission wins over a set with the same
    // identifier.
    auto permission = std::ranges::find(manifest->permissions, id, &Permission::identifier);
    if (permission != manifest->permissions.end()) {
      out.push_back({&*manifest, &*permission});
      return {};
    }
    auto set = std::ranges::find(manifest->sets, id, &PermissionSetDefinition::identifier);
    if (set == manifest->sets.end())
      return std::unexpected("unknown permission " + std::string(reference));
    for (const auto& member : set->permissions) {
      // A member without a colon belongs to the set's own plugin: "allow-title" in a set of
      // "core:window" becomes "core:window:allow-title".
      const std::string qualified =
          member.find(':') == std::string::npos ? std::string(plugin) + ":" + member : member;
      // Results are not deduplicated. A permission reached through two nested sets is listed twice
      // and doubles its entries, which count toward the limit of 64.
      if (auto expanded = expand(qualified, out, depth + 1); !expanded) return expanded;
    }
    return {};
  }

  std::span<const Manifest> manifests_;
  PermissionSet set_;
  std::uint32_t next_scope_id_ = 1;
  std::set<const Permission*> scoped_;
};

std::expected<PermissionSet, std::string> PermissionSet::resolve(
    std::span<const Manifest> manifests, std::span<const Capability> capabilities) {
  return Resolver(manifests).run(capabilities);
}

// All files are parsed before resolution starts, so the manifest list no longer grows once
// pointers into it are taken. The first bad file stops the work, and its name leads the error
// text.
std::expected<PermissionSet, std::string> PermissionSet::from_manifests(
    std::span<const EmbeddedFile> manifest_files, std::string_view service_host) {
  std::vector<Manifest> manifests;
  for (const EmbeddedFile& file : manifest_files) {
    auto manifest = parse_manifest(file.text);
    if (!manifest) return std::unexpected(std::string(file.name) + ": " + manifest.error());
    manifests.push_back(std::move(*manifest));
  }
  std::vector<Capability> capabilities;
  for (const EmbeddedFile& file : capability_files()) {
    auto capability = parse_capability(file.text, service_host);
    if (!capability) return std::unexpected(std::string(file.name) + ": " + capability.error());
    capabilities.push_back(std::move(*capability));
  }
  return resolve(manifests, capabilities);
}

std::expected<PermissionSet, std::string> PermissionSet::from_manifests(
    std::span<const EmbeddedFile> manifest_files) {
  return from_manifests(manifest_files, build::service_host);
}

}  // namespace dorvi::permissions
