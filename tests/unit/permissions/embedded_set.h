// The compiled-in permission set, resolved once for all tests of a binary.
#pragma once

#include <stdexcept>

#include "permissions/permission_set.h"

namespace dorvi::permissions::test_support {

inline const PermissionSet& embedded() {
  static const PermissionSet set = [] {
    auto resolved = PermissionSet::from_embedded_data();
    if (!resolved) throw std::runtime_error(resolved.error());
    return std::move(*resolved);
  }();
  return set;
}

}  // namespace dorvi::permissions::test_support
