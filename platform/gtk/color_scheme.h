#pragma once

// The desktop's light or dark preference, as GNOME 42+ and KDE Plasma publish it, applied
// to GTK's prefer-dark setting; the web views and the native windows follow that setting.
// Main thread only.

#include <gtk/gtk.h>

namespace dorvi::platform::gtk {

// Reads the preference (GNOME's settings, then the desktop portal, whose answer wins; a
// portal that does not answer within a quarter second is not waited for) and follows its changes
// for the life of the process. Call once after GTK is initialized and before the first window is
// made, so that window is right from its first frame. A user's explicit GTK_THEME wins: then
// nothing is read or changed.
void follow_desktop_color_scheme();

// Whether windows are drawn dark now: the same rule as the web engine's
// prefers-color-scheme (prefer-dark, a "-dark" theme, or GTK_THEME naming the dark variant).
bool desktop_is_dark(GtkSettings* settings);

}  // namespace dorvi::platform::gtk
