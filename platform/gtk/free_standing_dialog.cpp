// The free-standing message dialog on GTK: a GtkMessageDialog without a transient parent,
// so it neither blocks nor follows the main window. Main thread only.
#include "platform/free_standing_dialog.h"

#include <gtk/gtk.h>

namespace dorvi::platform {

namespace {

using Chosen = std::function<void(std::optional<std::size_t>)>;

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* chosen = static_cast<Chosen*>(data);
  if (*chosen) {
    (*chosen)(response >= 0 ? std::optional<std::size_t>(response) : std::nullopt);
    *chosen = nullptr;  // exactly once
  }
  gtk_window_destroy(GTK_WINDOW(dialog));
}

}  // namespace

void show_free_standing_dialog(const FreeStandingDialog& request, Chosen chosen) {
  // "%s" keeps the text plain: it is never read as markup or as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  for (std::size_t i = 0; i < request.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<int>(i));
  }
  if (!request.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // The callback is owned by the signal connection from here on and freed with the dialog.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new Chosen(std::move(chosen)),
      +[](gpointer data, GClosure*) { delete static_cast<Chosen*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace dorvi::platform
