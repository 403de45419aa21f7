#pragma once

// What a window and its web view show before the page paints. Main thread only.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

namespace dorvi::platform::gtk {

// Paints `window` and `view` in the first page's background, `light` or `dark` (CSS colours,
// "#RRGGBB") as the desktop's style is now, from the first frame on, and again whenever the
// style changes. An empty or unreadable colour leaves the toolkit's own.
void paint_page_background(GtkWindow* window, WebKitWebView* view, const std::string& light,
                           const std::string& dark);

}  // namespace dorvi::platform::gtk
