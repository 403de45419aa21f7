#pragma once

// Brings a page back when its web process ends (a crash, the engine's memory limit, the
// kernel's out-of-memory killer): the web view itself shows nothing then and never
// recovers on its own. Main thread only.

#include <webkit/webkit.h>

namespace dorvi::platform::gtk {

// From now on, the first end of `view`'s web process reloads the page at once; an end
// within a minute of the previous one shows a "page stopped" screen over the view instead,
// in the desktop's language and light or dark style, whose button reloads. Nothing reloads
// twice by itself, so a page that always crashes cannot loop. The view must sit in a
// GtkOverlay by the time its process first ends, or the screen has nowhere to go.
void recover_ended_pages(WebKitWebView* view);

}  // namespace dorvi::platform::gtk
