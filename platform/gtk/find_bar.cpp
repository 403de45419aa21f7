/*
 * Turns typing, keys and clicks in a small bar into calls on the web view's find controller, and
 * the controller's answers into a label. Text goes from the field through search() to the
 * controller; totals come back later by signal and end in show_count(), so no method waits for a
 * result. The constructor calls follow() last, which gives the bar its controller before a search
 * can run. The bar's visibility is the only record of whether it is open.
 */
#include "platform/gtk/find_bar.h"

#include <string>

#include "platform/menu_texts.h"
#include "platform/user_dirs.h"

namespace dorvi::platform::gtk {

namespace {

constexpr guint kMaxMatches = 1000;  // counted up to this, then shown as "1000+"
constexpr auto kOptions = static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE |
                                                         WEBKIT_FIND_OPTIONS_WRAP_AROUND);

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  gtk_widget_set_tooltip_text(button, tooltip);
  // A click leaves the focus where it was, normally in the field, so Enter still steps through the
  // matches afterwards.
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view) {
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_add_css_class(bar_, "toolbar");
  gtk_widget_add_css_class(bar_, "osd");
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(bar_, 8);
  gtk_widget_set_margin_end(bar_, 16);
  gtk_widget_set_name(bar_, "dorvi-find-bar");

  entry_ = gtk_search_entry_new();
  gtk_widget_set_size_request(entry_, 220, -1);
  count_ = gtk_label_new("");
  gtk_widget_set_size_request(count_, 64, -1);
  gtk_widget_add_css_class(count_, "dim-label");
  const MenuTexts texts = menu_texts(system_locale());
  GtkWidget* previous = icon_button("go-up-symbolic", std::string(texts.find_previous).c_str());
  GtkWidget* next = icon_button("go-down-symbolic", std::string(texts.find_next).c_str());
  GtkWidget* done = icon_button("window-close-symbolic", std::string(texts.find_close).c_str());
  gtk_box_append(GTK_BOX(bar_), entry_);
  gtk_box_append(GTK_BOX(bar_), count_);
  gtk_box_append(GTK_BOX(bar_), previous);
  gtk_box_append(GTK_BOX(bar_), next);
  gtk_box_append(GTK_BOX(bar_), done);
  gtk_widget_set_visible(bar_, FALSE);

  // GtkSearchEntry holds this signal back for a moment while the user types, so a quickly typed
  // word starts one search, not one for each letter.
  g_signal_connect_swapped(entry_, "search-changed",
                           G_CALLBACK(+[](FindBar* self) { self->search(); }), this);
  g_signal_connect_swapped(entry_, "activate", G_CALLBACK(+[](FindBar* self) {
                             webkit_find_controller_search_next(self->finder_.get());
                           }),
                           this);
  g_signal_connect_swapped(entry_, "next-match", G_CALLBACK(+[](FindBar* self) {
                             webkit_find_controller_search_next(self->finder_.get());
                           }),
                           this);
  g_signal_connect_swapped(entry_, "previous-match", G_CALLBACK(+[](FindBar* self) {
                             webkit_find_controller_search_previous(self->finder_.get());
                           }),
                           this);
  g_signal_connect_swapped(entry_, "stop-search", G_CALLBACK(+[](FindBar* self) { self->close(); }),
                           this);
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* self) {
                             webkit_find_controller_search_previous(self->finder_.get());
                           }),
                           this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* self) {
                             webkit_find_controller_search_next(self->finder_.get());
                           }),
                           this);
  g_signal_connect_swapped(done, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }),
                           this);

  // Shift+Enter in the field: the previous match, as in browsers.
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                     FindBar* self) -> gboolean {
        // A mask test, so Shift together with other modifiers counts too; the keypad's Enter has a
        // key value of its own.
        if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) && (state & GDK_SHIFT_MASK)) {
          webkit_find_controller_search_previous(self->finder_.get());
          return TRUE;
        }
        return FALSE;
      }),
      this);
  gtk_widget_add_controller(entry_, keys);

  follow(view);
}

// Replaces view and controller together, since close() uses both. Starts no search: the text and
// the count stay as they are until the next search().
void FindBar::follow(WebKitWebView* view) {
  view_ = view;
  finder_.reset(webkit_web_view_get_find_controller(view));
  finder_.connect("found-text",
                  G_CALLBACK(+[](FindBar* self, guint matches) { self->show_count(matches); }),
                  G_CONNECT_SWAPPED);
  finder_.connect("counted-matches",
                  G_CALLBACK(+[](FindBar* self, guint matches) { self->show_count(matches); }),
                  G_CONNECT_SWAPPED);
  finder_.connect("failed-to-find-text", G_CALLBACK(+[](FindBar* self) { self->show_count(0); }),
                  G_CONNECT_SWAPPED);
}

FindBar::~FindBar() = default;

// The bar is shown first because a hidden widget cannot take the focus. The search runs again
// because close() ended the last one while its text stayed in the field.
void FindBar::open() {
  gtk_widget_set_visible(bar_, TRUE);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  search();
}

void FindBar::close() {
  // Without this test, closing a bar that is already hidden would pull the focus to the page from
  // wherever it is.
  if (!is_open()) return;
  webkit_find_controller_search_finish(finder_.get());
  gtk_widget_set_visible(bar_, FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool FindBar::is_open() const { return gtk_widget_get_visible(bar_); }

bool FindBar::has_focus() const {
  if (!is_open()) return false;
  GtkRoot* root = gtk_widget_get_root(bar_);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  // The focus is normally on the text widget inside the search entry, hence the ancestor test; the
  // bar is compared separately because a widget is not its own ancestor.
  return focus && (focus == bar_ || gtk_widget_is_ancestor(focus, bar_));
}

void FindBar::search() {
  const char* text = gtk_editable_get_text(GTK_EDITABLE(entry_));
  // An empty field ends the search, which takes the highlights off the page, and clears the label
  // here because show_count() ignores an empty field.
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder_.get());
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  webkit_find_controller_search(finder_.get(), text, kOptions, kMaxMatches);
  // The search moves to a match and highlights; this call asks only for the total. Both answer
  // through show_count().
  webkit_find_controller_count_matches(finder_.get(), text, kOptions, kMaxMatches);
}

void FindBar::show_count(unsigned matches) {
  const char* text = gtk_editable_get_text(GTK_EDITABLE(entry_));
  // An answer can arrive after the field was emptied, and would put a count back beside no text.
  if (!text || !*text) return;
  const MenuTexts texts = menu_texts(system_locale());
  std::string label;
  // 0 and 1 have texts of their own; 1000 is still shown as "1000", and 1001 or more as "1000+".
  if (matches == 0) {
    label = texts.no_matches;
  } else if (matches > kMaxMatches) {
    label = fill_in(texts.matches, std::to_string(kMaxMatches) + "+");
  } else if (matches == 1) {
    label = texts.one_match;
  } else {
    label = fill_in(texts.matches, std::to_string(matches));
  }
  gtk_label_set_text(GTK_LABEL(count_), label.c_str());
}

}  // namespace dorvi::platform::gtk
