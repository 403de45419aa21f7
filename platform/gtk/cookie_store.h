#pragma once

// Cookies that outlive the process, as browsers keep them. Main thread only.

#include <webkit/webkit.h>

namespace dorvi::platform::gtk {

// Keeps `session`'s persistent cookies in the engine's SQLite store, "cookies.sqlite" in
// the session's website data folder (readable by the user alone), so a sign-in survives
// Quit, a crash and the restart after an update; session cookies still end with the app.
// A damaged database is moved aside (cookies.sqlite.damaged-<time>) and a new one started,
// so the next sign-in lasts. When the file cannot be used at all (a read-only folder) cookies
// stay in memory for this run. Either way one line on standard error says so. Call before the
// first page loads, in the instance that goes on running (never in a second start, which must
// not open the running one's store).
void keep_cookies(WebKitNetworkSession* session);

}  // namespace dorvi::platform::gtk
