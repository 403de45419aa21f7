/*
 * Shows a question in a plain GtkWindow and reports one answer through a callback.
 * show_message_window stores the callback on the window itself, then fills the window with an
 * icon, texts and buttons. A button click, Escape and the close button all lead to answer, which
 * takes the callback out, calls it, hides the window and has it destroyed from an idle source.
 * Nothing waits for the user: the window is returned as soon as it is presented, and the answer
 * comes later from the main loop.
 */
#include "platform/gtk/message_window.h"

#include "platform/gtk/app_presentation.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/menu_texts.h"
#include "platform/user_dirs.h"

namespace dorvi::platform::gtk {

namespace {

using Chosen = std::function<void(std::optional<std::size_t>)>;

// The spacing of GTK 4's message dialogs: 24 px around the content and between the text
// and the buttons, 12 px between buttons, the heading a little larger and bold.
constexpr const char* kStyle =
    "window.dorvi-message .dorvi-message-body { margin: 24px 24px 0 24px; }"
    "window.dorvi-message .dorvi-message-heading { font-weight: bold; font-size: 1.15em; }"
    "window.dorvi-message .dorvi-message-buttons { margin: 24px; }"
    "window.dorvi-message .dorvi-message-buttons button { min-width: 72px; }";

// The static flag makes this run once per process, since the provider then serves the whole
// display. The display keeps its own reference to the provider. Other windows stay untouched
// because each selector starts with the dorvi-message class.
void install_style() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  load_css(provider.get(), kStyle);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Delivers the answer once and closes the dialog.
void answer(GtkWindow* window, std::optional<std::size_t> choice) {
  auto* chosen = static_cast<Chosen*>(g_object_get_data(G_OBJECT(window), "dorvi-chosen"));
  if (chosen && *chosen) {
    // Emptied before the call, so a second trigger, or a callback that leads back here, finds
    // nothing to call. The local copy also keeps the callable alive should it destroy the window
    // that stored it.
    Chosen once = std::exchange(*chosen, nullptr);
    once(choice);
  }
  // Destroyed once the event that answered it (a key shortcut, a click) is done with it.
  gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
  // The idle source holds its own reference, so the pointer stays valid even if the window is
  // destroyed with its parent first. The reference is dropped when the source is removed.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer w) -> gboolean {
        gtk_window_destroy(GTK_WINDOW(w));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window), g_object_unref);
}

// A standard button's label in the user's language; any other label as it is.
std::string button_label(const std::string& label, bool standard) {
  // Labels are compared exactly, so with the flag set "Cancel" is translated while "cancel" passes
  // through unchanged. Without the flag even "OK" is kept as the caller wrote it.
  if (!standard) return label;
  const MenuTexts texts = menu_texts(system_locale());
  if (label == "OK") return std::string(texts.ok);
  if (label == "Cancel") return std::string(texts.cancel);
  if (label == "Yes") return std::string(texts.yes);
  if (label == "No") return std::string(texts.no);
  return label;
}

GtkWidget* label(const std::string& text, const char* css_class) {
  GtkWidget* l = gtk_label_new(text.c_str());  // plain text: never parsed as markup
  gtk_label_set_wrap(GTK_LABEL(l), TRUE);
  // Allows a break inside a word, so one long path or address cannot widen the dialog past its
  // limit.
  gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(l), 50);
  gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
  gtk_widget_add_css_class(l, css_class);
  return l;
}

}  // namespace

// GTK owns the window that is returned, so callers must not use the pointer after the answer.
// `spec` is only read during the call and may end right after it.
GtkWindow* show_message_window(const MessageWindowSpec& spec, Chosen chosen) {
  install_style();
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_widget_add_css_class(GTK_WIDGET(window), "dialog");
  gtk_widget_add_css_class(GTK_WIDGET(window), "message");
  gtk_widget_add_css_class(GTK_WIDGET(window), "dorvi-message");
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_resizable(window, FALSE);
  if (spec.parent) {
    gtk_window_set_transient_for(window, spec.parent);
    // Destruction along with the parent emits no close-request, so this way out never reaches
    // answer.
    gtk_window_set_destroy_with_parent(window, TRUE);
  }
  gtk_window_set_modal(window, spec.modality == Modality::modal);
  give_app_icon(window);
  // Stored under the key that answer looks up, before any handler is connected. From here on
  // `chosen` is moved from and must not be used.
  keep_on(window, "dorvi-chosen", std::make_unique<Chosen>(std::move(chosen)));

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_add_css_class(body, "dorvi-message-body");
  GtkWidget* image = nullptr;
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  // A name the theme does not know falls through to the application's icon, and if there is none
  // either, the dialog has no image.
  if (!spec.kind_icon.empty() && gtk_icon_theme_has_icon(theme, spec.kind_icon.c_str())) {
    image = gtk_image_new_from_icon_name(spec.kind_icon.c_str());
  } else if (GdkTexture* icon = app_icon(64)) {
    image = gtk_image_new_from_paintable(GDK_PAINTABLE(icon));
  }
  if (image) {
    gtk_image_set_pixel_size(GTK_IMAGE(image), 64);
    gtk_box_append(GTK_BOX(body), image);
  }
  if (!spec.title.empty())
    gtk_box_append(GTK_BOX(body), label(spec.title, "dorvi-message-heading"));
  gtk_box_append(GTK_BOX(body), label(spec.message, "dorvi-message-text"));
  gtk_box_append(GTK_BOX(content), body);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
  gtk_widget_set_halign(row, GTK_ALIGN_END);
  gtk_widget_add_css_class(row, "dorvi-message-buttons");
  for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
    GtkWidget* button =
        gtk_button_new_with_label(button_label(spec.buttons[i], spec.standard_buttons).c_str());
    // The index travels as a pointer value. For i = 0 that is null, which g_object_get_data also
    // returns for an absent key, so the first button still reads back as 0.
    g_object_set_data(G_OBJECT(button), "dorvi-index", GSIZE_TO_POINTER(i));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer w) {
                       answer(GTK_WINDOW(w), static_cast<std::size_t>(GPOINTER_TO_SIZE(
                                                 g_object_get_data(G_OBJECT(b), "dorvi-index"))));
                     }),
                     window);
    gtk_box_append(GTK_BOX(row), button);
    // With an empty button list no default is set, and only Escape or the close button can answer.
    if (i == 0) {
      gtk_widget_add_css_class(button, "suggested-action");
      gtk_window_set_default_widget(window, button);
    }
  }
  gtk_box_append(GTK_BOX(content), row);
  gtk_window_set_child(window, content);

  // Escape and the window's close button answer "no button".
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_callback_action_new(
                           +[](GtkWidget* w, GVariant*, gpointer) -> gboolean {
                             answer(GTK_WINDOW(w), std::nullopt);
                             return TRUE;
                           },
                           nullptr, nullptr)));
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow* w, gpointer) -> gboolean {
                     answer(w, std::nullopt);
                     // TRUE keeps GTK's default handler from destroying the window at once; the
                     // idle source that answer queued does it instead.
                     return TRUE;
                   }),
                   nullptr);

  gtk_window_present(window);
  // The default button has the focus, so Return answers it and no text is selected.
  if (GtkWidget* first = gtk_widget_get_first_child(row)) gtk_widget_grab_focus(first);
  return window;
}

}  // namespace dorvi::platform::gtk
