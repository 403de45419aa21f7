#include <algorithm>

#include "permissions/permission_set.h"

namespace dorvi::permissions {

namespace {
bool plain_host(std::string_view host) {
  return !host.empty() && std::ranges::all_of(host, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}
}  // namespace

std::vector<std::string> PermissionSet::injection_allow_list(std::string_view app_scheme) const {
  std::vector<std::string> list{std::string(app_scheme) + "://localhost/*"};
  for (const auto& pattern : patterns_) {
    const auto parts = pattern->component_patterns();
    const std::string& protocol = parts[0];
    const std::string& host = parts[3];
    // The engine's patterns know a literal host or "*." before one (the host and every
    // subdomain); ports, paths and other wildcards are left to the permission check, which
    // judges every call anyway. A host the engine cannot express is left out: its pages
    // get no bridge rather than a bridge on more sites than the pattern names.
    if (protocol != "https" && protocol != "http") continue;
    const std::string_view bare =
        std::string_view(host).starts_with("*.") ? std::string_view(host).substr(2) : host;
    if (!plain_host(bare)) continue;
    std::string entry = protocol + "://" + host + "/*";
    if (std::ranges::find(list, entry) == list.end()) list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace dorvi::permissions
