#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/gtk/file_drag.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

// Everything around the web view that makes the window behave like a desktop browser
// window: the menu bar above the page and the find bar over it, the remembered size,
// maximized and full-screen state and zoom, Ctrl+scroll zoom, back and forward (the mouse's
// back and forward buttons here, the keys and menu items as the application's actions,
// enabled only when there is somewhere to go), the menu bar hidden in full screen with
// Escape leaving it, the right-click menu trimmed to what works here, and files dragged
// onto the window reported as the shell's own events (file_drag.h).
// Main thread only; owned by the window object, which outlives no widget it touches.
class WindowChrome {
 public:
  // Puts the menu bar, the web view and the find bar into `window` and applies the
  // remembered state of `spec`, or its inner size.
  WindowChrome(GtkWindow* window, WebKitWebView* view, GMenuModel* menu, const WindowSpec& spec);
  ~WindowChrome();
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  // The chrome of a window built here, or null.
  static WindowChrome* of(GtkWindow* window);

  WebKitWebView* web_view() const { return view_; }
  // Where the web view sits, under the find bar: other views may wait there unseen.
  GtkOverlay* page_area() const { return GTK_OVERLAY(overlay_); }
  // Shows `view`, waiting in the page area, in place of the current web view, which ends
  // once the current signal has been handled; from now on everything here acts on `view`,
  // at the zoom the old one had, and the keyboard focus goes to it.
  void take_view(WebKitWebView* view);
  void open_find_bar() { find_bar_->open(); }
  void set_zoom(double level);
  void zoom_in();
  void zoom_out();
  void reload();
  // Within the web view's own history, which never holds the app's startup page: the site
  // takes the window over in a view of its own, and the startup page replaces itself when
  // it leads there without one. False when there is nowhere to go that way.
  enum class History { back, forward };
  bool go(History way);
  void go_back() { go(History::back); }
  void go_forward() { go(History::forward); }
  FileDrag& file_drag() { return *file_drag_; }

 private:
  WindowState current_state() const;
  void update_menu_bar();
  void add_controller(GtkWidget* widget, GtkEventController* controller);
  // Lets `view_` fill the page area and hears its full-screen and right-click events and
  // the changes of its history.
  void watch_view();
  // Enables the application's back and forward actions when there is somewhere to go.
  void update_history_actions();
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                  gpointer self);

  // The window outlives this object but for a moment (it is destroyed first), and the
  // views may go before it: each turns to null when it goes.
  Watched<GtkWindow> window_{this};
  Watched<WebKitWebView> view_{this};
  Watched<WebKitBackForwardList> history_{this};  // view_'s
  GtkWidget* overlay_ = nullptr;                  // owned by the window
  GtkWidget* menubar_ = nullptr;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<FileDrag> file_drag_;
  int menubar_height_ = 0;
  bool element_fullscreen_ = false;  // the page shows an element full screen
  std::function<void(const WindowState&)> save_state_;
  // A list, whose elements never move: each widget pointer is registered as a weak pointer.
  std::list<std::pair<GtkWidget*, GtkEventController*>> controllers_;  // widget: weak
};

// Removes the items of the web engine's right-click menu that do nothing useful in this
// window (see platform/context_menu.h), and the separators they leave behind.
void trim_context_menu(WebKitContextMenu* menu);

}  // namespace dorvi::platform::gtk
