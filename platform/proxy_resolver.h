#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dorvi::platform {

// The proxies the desktop configures for `url`, in the order to try them: each "direct://"
// or a proxy URL such as "http://host:3128" or "socks5://host:1080". Nothing when the system
// has no proxy resolver of its own or the lookup failed; the caller then falls back to the
// environment variables. Blocking (the resolver may consult a PAC script); any thread.
std::optional<std::vector<std::string>> desktop_proxies_for(const std::string& url);

// Sets the desktop's proxy resolver up: GIO loads its modules and the settings backend the
// resolver reads. Main thread, once, before the first lookup. Done on a worker instead, that
// set-up can meet a process that is already quitting and abort it.
void prepare_desktop_proxies();

}  // namespace dorvi::platform
