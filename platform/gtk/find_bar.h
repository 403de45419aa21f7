#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

// The small find-in-page bar over the top right corner of the page: a search field, the
// match count, previous and next, and a close button, driven by the web view's find
// controller. Enter finds the next match, Shift+Enter the previous one, Escape closes the
// bar and gives the focus back to the page. Main thread only; owned by its window.
class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  GtkWidget* widget() const { return bar_; }
  // Shows the bar with the field focused and its text selected, and searches again.
  void open();
  void close();
  bool is_open() const;
  bool has_focus() const;
  // Searches in `view` from now on.
  void follow(WebKitWebView* view);

 private:
  void search();
  void show_count(unsigned matches);

  WebKitWebView* view_ = nullptr;  // owned by the window; only used while the bar is shown
  // The web view's. The window's child (the web view, and with it this controller) goes
  // before the window's own destruction ends this bar: it is kept until then.
  Watched<WebKitFindController, Hold::reference> finder_{this};
  GtkWidget* bar_ = nullptr;  // owned by the overlay it is put in
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
};

}  // namespace dorvi::platform::gtk
