#pragma once

// GTK calls whose form differs between the releases the app is built on. GTK 4.8 (Debian 12)
// lacks the newer calls, GTK 4.18 (Debian 13) deprecates the older ones, and every build
// treats a deprecation warning as an error; so each wrapper picks by the GTK it is compiled
// against, and the rest of the backend calls the wrapper.

#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace dorvi::platform::gtk {

// Replaces what `provider` holds with the style sheet `css` (NUL-terminated).
inline void load_css(GtkCssProvider* provider, const char* css) {
#if GTK_CHECK_VERSION(4, 12, 0)
  gtk_css_provider_load_from_string(provider, css);
#else
  gtk_css_provider_load_from_data(provider, css, -1);
#endif
}

// The point (x, y) of `from` in the coordinates of `to`; false when the two widgets are not
// in one window.
inline bool translate_point(GtkWidget* from, GtkWidget* to, double x, double y, double* to_x,
                            double* to_y) {
#if GTK_CHECK_VERSION(4, 12, 0)
  const graphene_point_t in{static_cast<float>(x), static_cast<float>(y)};
  graphene_point_t out{};
  if (!gtk_widget_compute_point(from, to, &in, &out)) return false;
  *to_x = out.x;
  *to_y = out.y;
  return true;
#else
  return gtk_widget_translate_coordinates(from, to, x, y, to_x, to_y);
#endif
}

#ifdef GDK_WINDOWING_X11
// Presents `window`, shown on the X11 surface `surface`, as the answer to the user's latest
// action. Without a startup token, X11 window managers judge a request to take the focus by
// its time stamp: "now" on the server's clock marks it as answering the user (the second
// launch, the click on a notification) rather than stealing the focus. GTK 4.14 deprecates
// presenting with a time and 4.18 reading the server's clock; with GTK 4.18 the untimed
// present raises the window on a second launch and on a notification's click (the
// end-to-end tests check both on Debian 13).
inline void present_now_on_x11(GtkWindow* window, GdkSurface* surface) {
#if GTK_CHECK_VERSION(4, 14, 0)
  (void)surface;
  gtk_window_present(window);
#else
  gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
#endif
}
#endif

}  // namespace dorvi::platform::gtk
