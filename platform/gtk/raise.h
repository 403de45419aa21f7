#pragma once

#include <gtk/gtk.h>

#include <string>

namespace dorvi::platform::gtk {

// Brings `window` to the front with the focus, un-minimizing it: the answer to a second
// launch or a click on one of the app's notifications. `activation_token` is the desktop's
// startup or activation token for this request, when it sent one. Main thread.
void raise_window(GtkWindow* window, const std::string& activation_token = {});

}  // namespace dorvi::platform::gtk
