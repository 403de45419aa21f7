// The opener's address scope: which addresses a page may hand to the system's handlers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "permissions/permission_set.h"

namespace dorvi::plugins::opener {

// Gathers the command scopes named by the granted entries, then the opener's global
// scope. An entry is a record {"url": glob, "app": name (optional)}; it matches when the
// glob matches the whole address and its application condition holds: an entry without
// "app" holds only when no application is asked for, one with "app" only for that
// application. A matching denied entry, or no matching allowed entry, refuses with
// "Not allowed to open url {url}" (+ " with {app}" when one was asked for).
std::expected<void, std::string> check_open_url_scope(const permissions::Grant& grant,
                                                      const permissions::PermissionSet& permissions,
                                                      std::string_view url,
                                                      std::optional<std::string_view> with);

}  // namespace dorvi::plugins::opener
