#pragma once

// Cookies that outlive the process, as browsers keep them. Main thread only.

#include <webkit/webkit.h>

namespace dorvi::platform::gtk {

// Keeps `session`'s persistent cookies in the engine's SQLite store, "cookies.sqlite" in
// the session's website data folder (readable by the user alone), so a sign-in survives
// Quit, a crash and the restart after an update; session cookies still end with the app.
// When that file cannot be used (a read-only folder, a damaged database) cookies stay in
// memory for this run, and one line on standard error says so. Call before the first page
// loads.
void keep_cookies(WebKitNetworkSession* session);

}  // namespace dorvi::platform::gtk
