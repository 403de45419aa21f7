#pragma once

// Asking the desktop which proxy to use for a URL. The updater holds no desktop code: the
// application hands in a lookup that asks the platform (on Linux, GIO's proxy resolver, which
// follows the desktop's settings and the environment).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorvi::updates {

// The desktop's answer for one URL.
struct ProxyChoice {
  // A proxy URL ("http://proxy:3128", "socks5://…"), or nothing for a direct connection.
  std::optional<std::string> proxy;

  bool operator==(const ProxyChoice&) const = default;
};

// Called on the thread that makes the request, once per request. Nothing means there is no
// desktop answer (no resolver, or it failed): the environment variables decide then.
using ProxyLookup = std::function<std::optional<ProxyChoice>(std::string_view url)>;

}  // namespace dorvi::updates
