#pragma once

#include <gtk/gtk.h>

namespace dorvi::platform::gtk {

// Lets GTK and the web engine draw with OpenGL where it runs on graphics hardware, and
// keeps both on the CPU's cheaper paths (GTK's cairo renderer, the engine without
// accelerated compositing) where GL would be a software rasterizer or is missing. A setting
// of the user's own (GSK_RENDERER, WEBKIT_DISABLE_COMPOSITING_MODE) wins. Main thread, after
// the display is open and before the first window.
void choose_renderer(GdkDisplay* display);

}  // namespace dorvi::platform::gtk
