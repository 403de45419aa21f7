#pragma once

// How the application presents itself on the desktop: its icon in several sizes, About,
// Help, Check for Updates… and Reset Site Permissions…. Main thread only.

#include <gtk/gtk.h>

#include <string>

#include "platform/backend.h"

namespace dorvi::platform::gtk {

// Adds the actions app.check-for-updates and app.reset-site-permissions (disabled until the
// application handles them) and app.help to `app`.
void install_presentation_actions(GtkApplication* app);

// Takes what the application tells about itself; enables Check for Updates… and Reset Site
// Permissions… when it handles them.
void set_presentation(GtkApplication* app, AppPresentation presentation);

// The application's icon in its sizes, smallest first; empty until set_presentation. The
// textures belong to this module and live as long as the process.
GList* app_icon_textures();

// The icon at the smallest size of at least `size` pixels (or the largest), or null.
GdkTexture* app_icon(int size);

// Gives `window` the application's icon in all its sizes, once it is realized.
void give_app_icon(GtkWindow* window);

// Shows About over `parent` (may be null), one at a time.
void show_about(GtkWindow* parent, const std::string& product_name, const std::string& version);

}  // namespace dorvi::platform::gtk
