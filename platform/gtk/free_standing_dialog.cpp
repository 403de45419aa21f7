// The free-standing message dialog on GTK: the application's own question, not a page's.
// It belongs to no window, so it neither blocks the main window nor closes with it, but
// while the main window exists it is its transient: the window manager centres it over the
// main window and keeps it above, so a click on the page cannot bury it. Without a main
// window it stands alone. Main thread only.
#include "platform/free_standing_dialog.h"

#include <gtk/gtk.h>

#include "platform/gtk/message_window.h"

namespace dorvi::platform {

namespace {

// The application's main window: its first application window, if one is open.
GtkWindow* main_window() {
  GApplication* app = g_application_get_default();
  if (!app || !GTK_IS_APPLICATION(app)) return nullptr;
  for (GList* l = gtk_application_get_windows(GTK_APPLICATION(app)); l; l = l->next) {
    if (GTK_IS_APPLICATION_WINDOW(l->data)) return GTK_WINDOW(l->data);
  }
  return nullptr;
}

}  // namespace

void show_free_standing_dialog(const FreeStandingDialog& request,
                               std::function<void(std::optional<std::size_t>)> chosen) {
  const gtk::MessageWindowSpec spec{.title = request.title,
                                    .message = request.message,
                                    .buttons = request.buttons,
                                    .kind_icon = {},
                                    .parent = main_window(),
                                    .modality = gtk::Modality::modeless,
                                    .standard_buttons = false};
  // Not destroyed with the main window: when that closes, the application ends anyway, and
  // until then the question must stay.
  GtkWindow* window = gtk::show_message_window(spec, std::move(chosen));
  gtk_window_set_destroy_with_parent(window, FALSE);
}

}  // namespace dorvi::platform
