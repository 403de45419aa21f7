#pragma once

// A message dialog with the layout of a GTK 4 message dialog: the application's icon, a
// bold heading, the message, and a row of buttons, with the standard spacing around them.
// Built on a plain GtkWindow, so it may also be shown without a parent window. Main thread.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dorvi::platform::gtk {

enum class Modality { modeless, modal };

struct MessageWindowSpec {
  std::string title;                 // the window's title and the bold heading
  std::string message;               // plain text, never markup
  std::vector<std::string> buttons;  // left to right; the first is the default
  // A themed icon that says the kind ("dialog-warning"), or empty for the application's.
  std::string kind_icon;
  GtkWindow* parent = nullptr;  // kept above and centred over it by the window manager
  // Modal: the parent takes no input while the dialog is open.
  Modality modality = Modality::modeless;
  // The buttons are the standard "OK", "Cancel", "Yes" and "No": shown in the user's language.
  bool standard_buttons = false;
};

// Shows the dialog and returns it at once. `chosen` is called exactly once with the index
// of the pressed button, or nothing when the dialog was closed another way (Escape, the
// window's close button); the dialog then goes away. If it is destroyed unanswered (its
// parent or the application went away), `chosen` is dropped without being called.
GtkWindow* show_message_window(const MessageWindowSpec& spec,
                               std::function<void(std::optional<std::size_t>)> chosen);

}  // namespace dorvi::platform::gtk
