#pragma once

// Whether the first page of a view drawn on the GPU path reaches the screen. A broken GL
// driver shows as a web process that aborts at start, or as a page that never finishes
// drawing; either way the user would be left with an empty window. Main thread.

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <string>

namespace dorvi::platform::gtk {

enum class TestPaintFault { none, never_drawn };

// Calls `on_failed` once, with why, when the web process of the view a window shows ends
// before its first page was drawn, or when no page has been drawn within `timeout`. "Drawn"
// is the first frame of the window after a page's load finished. `current_view` gives the
// view the window shows now: when the view watched goes (the site's view replaced the app's
// page), the watch goes on with that one. Nothing is called once a page was drawn or the
// window shows no view. `fault` (test builds only) makes no page ever count as drawn.
void watch_first_paint(std::function<WebKitWebView*()> current_view, std::chrono::seconds timeout,
                       TestPaintFault fault, std::function<void(const std::string& why)> on_failed);

}  // namespace dorvi::platform::gtk
