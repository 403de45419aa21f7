/*
 * Sets any activation token on the window before presenting it, and turns to the X11-specific call
 * only when there is no token.
 */
#include "platform/gtk/raise.h"

#include "platform/gtk/gtk_compat.h"

namespace dorvi::platform::gtk {

void raise_window(GtkWindow* window, const std::string& activation_token) {
  if (!window) return;
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // A window not yet realized has no surface, so it falls through to gtk_window_present().
  if (activation_token.empty() && GDK_IS_X11_DISPLAY(display) && surface) {
    present_now_on_x11(window, surface);
    return;
  }
#endif
  gtk_window_present(window);
}

}  // namespace dorvi::platform::gtk
