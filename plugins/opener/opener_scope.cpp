/*
 * Decides whether an address may be opened, by itself or with a named application. The scopes
 * named by the grant and the opener's global scope are pooled into one list, and each entry is
 * tested against both the address and the application. Denied entries are looked at first, across
 * all pooled scopes, so a denial in one scope beats a permission in another.
 */
#include "plugins/opener/opener_scope.h"

#include <algorithm>
#include <vector>

#include "permissions/glob.h"

namespace dorvi::plugins::opener {
namespace {

using permissions::Glob;
using permissions::Scope;

bool entry_matches(const nlohmann::json& entry, std::string_view url,
                   std::optional<std::string_view> with) {
  // A malformed entry matches nothing, whether it stands in a deny or an allow list.
  if (!entry.is_object()) return false;
  auto glob = entry.find("url");
  if (glob == entry.end() || !glob->is_string() || !Glob(glob->get<std::string>()).matches(url))
    return false;
  auto app = entry.find("app");
  if (app == entry.end() || app->is_null()) return !with.has_value();
  return app->is_string() && with.has_value() && app->get<std::string>() == *with;
}

}  // namespace

std::expected<void, std::string> check_open_url_scope(const permissions::Grant& grant,
                                                      const permissions::PermissionSet& permissions,
                                                      std::string_view url,
                                                      std::optional<std::string_view> with) {
  std::vector<const Scope*> scopes;
  for (std::uint32_t id : grant.scope_ids()) {
    // A scope id without a scope makes the call fall outside the scope, never inside.
    if (const Scope* scope = permissions.command_scope(id)) scopes.push_back(scope);
  }
  if (const Scope* global = permissions.global_scope("opener")) scopes.push_back(global);

  // Takes a pointer to member, so one search serves both the deny and the allow list.
  auto any_matches = [&](auto member) {
    return std::ranges::any_of(scopes, [&](const Scope* scope) {
      return std::ranges::any_of(scope->*member,
                                 [&](const auto& e) { return entry_matches(e, url, with); });
    });
  };
  // With no scopes gathered, nothing is allowed and the call is refused.
  if (any_matches(&Scope::deny) || !any_matches(&Scope::allow)) {
    std::string text = "Not allowed to open url ";
    text += url;
    if (with) text.append(" with ").append(*with);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace dorvi::plugins::opener
