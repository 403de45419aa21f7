#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace dorvi::platform::gtk {

struct MenuActions {
  std::function<void()> quit;
};

// Builds the default menu (product, File, Edit, View, Window, Help) and installs its
// actions and standard accelerators on `app`. Returns the menu model, owned by the caller.
GMenuModel* install_default_menu(GtkApplication* app, const std::string& product_name,
                                 const std::string& version, MenuActions actions);

}  // namespace dorvi::platform::gtk
