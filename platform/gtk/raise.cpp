#include "platform/gtk/raise.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace dorvi::platform::gtk {

void raise_window(GtkWindow* window, const std::string& activation_token) {
  if (!window) return;
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
#ifdef GDK_WINDOWING_X11
  // Without a token, X11 window managers judge a request to take the focus by its time
  // stamp; "now" on the server's clock marks it as answering the user's latest action
  // (the second launch, the click on a notification) rather than stealing the focus.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (activation_token.empty() && GDK_IS_X11_DISPLAY(display) && surface) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
    return;
  }
#endif
  gtk_window_present(window);
}

}  // namespace dorvi::platform::gtk
