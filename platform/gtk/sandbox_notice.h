#pragma once

// Where the web engine's sandbox cannot start, the app shows no page at all. Instead of a
// process that ends without a word, the user gets a window that says why and what to do.

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>

namespace dorvi::platform::gtk {

// Whether the web engine's sandbox can start here (user_namespace_probe.h), or why not.
// Main thread, before the first web view.
std::expected<void, std::string> check_web_sandbox();

// Shows, in the user's language, why the pages cannot be shown and what to do, and keeps
// `app` running while the window is open, even without any other window. `closed` is called
// once when the user has closed it (or when it is destroyed unanswered). Main thread.
void show_sandbox_refused(GtkApplication* app, std::function<void()> closed);

}  // namespace dorvi::platform::gtk
