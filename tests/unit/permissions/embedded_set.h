// The permission set the application resolves, from the compiled-in capabilities and every
// plugin's permission manifests, resolved once for all tests of a binary.
#pragma once

#include <stdexcept>
#include <vector>

#include "permissions/permission_set.h"
#include "plugins/plugins.h"

namespace dorvi::permissions::test_support {

// Every plugin, as the application registers them.
inline std::vector<plugins::Plugin> all_plugins() {
  std::vector<plugins::Plugin> list;
  list.push_back(plugins::make_core_plugin());
  list.push_back(plugins::make_opener_plugin());
  list.push_back(plugins::make_dialog_plugin());
  list.push_back(plugins::make_notification_plugin());
  list.push_back(plugins::make_updater_plugin(plugins::accept_defaults));
  return list;
}

inline std::vector<EmbeddedFile> plugin_manifests() { return plugins::manifests_of(all_plugins()); }

inline const PermissionSet& embedded() {
  static const PermissionSet set = [] {
    auto resolved = PermissionSet::from_manifests(plugin_manifests());
    if (!resolved) throw std::runtime_error(resolved.error());
    return std::move(*resolved);
  }();
  return set;
}

}  // namespace dorvi::permissions::test_support
