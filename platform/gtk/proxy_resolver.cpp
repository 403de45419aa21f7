// GIO's default proxy resolver: with the desktop's module (glib-networking) it follows the
// GNOME or KDE settings and otherwise the environment; without it, GIO has only a stand-in
// that answers "direct" for everything, which must not override the environment.
#include "platform/proxy_resolver.h"

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform {

void prepare_desktop_proxies() {
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  if (resolver != nullptr) g_proxy_resolver_is_supported(resolver);
}

std::optional<std::vector<std::string>> desktop_proxies_for(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  if (resolver == nullptr || !g_proxy_resolver_is_supported(resolver)) return std::nullopt;
  GError* raw_error = nullptr;
  const gtk::GStrvPtr proxies(g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &raw_error));
  const gtk::GErrorPtr error(raw_error);  // without an answer the caller decides
  if (!proxies) return std::nullopt;
  std::vector<std::string> out;
  for (gchar** p = proxies.get(); *p != nullptr; ++p) out.emplace_back(*p);
  return out;
}

}  // namespace dorvi::platform
