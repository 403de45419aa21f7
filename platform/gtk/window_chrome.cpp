#include "platform/gtk/window_chrome.h"

#include <algorithm>
#include <optional>

#include "platform/context_menu.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/zoom_levels.h"

namespace dorvi::platform::gtk {

namespace {

constexpr const char* kChromeKey = "dorvi-window-chrome";

// The buttons that mice and trackballs call back and forward (X11 and Wayland alike).
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// Which way a key goes in the history, as in browsers: Alt+Left and Alt+Right (also on the
// keypad), and the keyboards' own back and forward keys.
std::optional<WindowChrome::History> history_key(guint keyval, unsigned mods) {
  if (mods == GDK_ALT_MASK && (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left)) {
    return WindowChrome::History::back;
  }
  if (mods == GDK_ALT_MASK && (keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right)) {
    return WindowChrome::History::forward;
  }
  if (mods == 0 && keyval == GDK_KEY_Back) return WindowChrome::History::back;
  if (mods == 0 && keyval == GDK_KEY_Forward) return WindowChrome::History::forward;
  return std::nullopt;
}

void set_action_enabled(GtkWindow* window, const char* name, bool enabled) {
  GtkApplication* app = window ? gtk_window_get_application(window) : nullptr;
  GAction* action = app ? g_action_map_lookup_action(G_ACTION_MAP(app), name) : nullptr;
  if (action && G_IS_SIMPLE_ACTION(action)) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
  }
}

}  // namespace

WindowChrome::WindowChrome(GtkWindow* window, WebKitWebView* view, GMenuModel* menu,
                           const WindowSpec& spec)
    : save_state_(spec.save_state) {
  window_.reset(window);
  view_.reset(view);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  menubar_ = gtk_popover_menu_bar_new_from_model(menu);
  gtk_box_append(GTK_BOX(box), menubar_);

  // The find bar floats over the page instead of pushing it down.
  overlay_ = gtk_overlay_new();
  gtk_widget_set_vexpand(overlay_, TRUE);
  gtk_widget_set_hexpand(overlay_, TRUE);
  // The minimum applies to the content area, the page's; the window follows from it.
  gtk_widget_set_size_request(overlay_, spec.min_inner_size.width, spec.min_inner_size.height);
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), GTK_WIDGET(view_.get()));
  find_bar_ = std::make_unique<FindBar>(view_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), find_bar_->widget());
  gtk_box_append(GTK_BOX(box), overlay_);
  gtk_window_set_child(window_, box);
  g_object_set_data(G_OBJECT(window_.get()), kChromeKey, this);

  // The inner size is the web view's; the menu bar sits above it on Linux, so the window
  // is made taller by the bar's natural height.
  gtk_widget_measure(menubar_, GTK_ORIENTATION_VERTICAL, -1, nullptr, &menubar_height_, nullptr,
                     nullptr);
  const WindowState initial =
      spec.initial_state.value_or(WindowState{spec.inner_size, false, false, 1.0});
  gtk_window_set_default_size(window_, initial.inner_size.width,
                              initial.inner_size.height + menubar_height_);
  if (initial.maximized) gtk_window_maximize(window_);
  if (initial.fullscreen) gtk_window_fullscreen(window_);
  if (initial.zoom != 1.0) webkit_web_view_set_zoom_level(view_, initial.zoom);

  window_.connect("notify::fullscreened",
                  G_CALLBACK(+[](WindowChrome* self) { self->update_menu_bar(); }),
                  G_CONNECT_SWAPPED);
  window_.connect("close-request", G_CALLBACK(+[](WindowChrome* self) -> gboolean {
                    if (self->save_state_) self->save_state_(self->current_state());
                    return FALSE;  // closing goes on
                  }),
                  G_CONNECT_SWAPPED);
  watch_view();
  file_drag_ = std::make_unique<FileDrag>(window_, view_);

  // Escape leaves the window's full screen, before the page sees the key; the find bar's
  // own Escape and the page's element full screen come first. Back and forward are taken
  // before the page as well: the engine would take Alt+arrow for scrolling, and the
  // application's keys for them (gtk_menu.cpp) would never be reached.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint,
                                  GdkModifierType state, WindowChrome* self) -> gboolean {
                     const auto mods = state & gtk_accelerator_get_default_mod_mask();
                     if (const auto way = history_key(keyval, mods)) {
                       return self->go(*way);
                     }
                     if (keyval != GDK_KEY_Escape || mods != 0) return FALSE;
                     if (!gtk_window_is_fullscreen(self->window_) || self->element_fullscreen_ ||
                         self->find_bar_->has_focus()) {
                       return FALSE;
                     }
                     gtk_window_unfullscreen(self->window_);
                     return TRUE;
                   }),
                   this);
  add_controller(GTK_WIDGET(window_.get()), keys);

  // Ctrl+scroll zooms, as in browsers; plain scrolling stays the page's. Heard in the page
  // area, so it goes on working for whichever view shows the page.
  GtkEventController* scroll =
      gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
          GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
  gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
  g_signal_connect(scroll, "scroll",
                   G_CALLBACK(+[](GtkEventControllerScroll* controller, double, double dy,
                                  WindowChrome* self) -> gboolean {
                     const auto state = gtk_event_controller_get_current_event_state(
                         GTK_EVENT_CONTROLLER(controller));
                     if (!(state & GDK_CONTROL_MASK) || dy == 0) return FALSE;
                     if (dy < 0) {
                       self->zoom_in();
                     } else {
                       self->zoom_out();
                     }
                     return TRUE;
                   }),
                   this);
  add_controller(overlay_, scroll);

  // The mouse's back and forward buttons over the page, as in browsers: the page never sees
  // them. One gesture per button, so no other button's clicks pass through them.
  for (const guint button : {kBackButton, kForwardButton}) {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), button);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect(
        click, "pressed",
        G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, WindowChrome* self) {
          gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
          self->go(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)) == kBackButton
                       ? History::back
                       : History::forward);
        }),
        this);
    add_controller(overlay_, GTK_EVENT_CONTROLLER(click));
  }
}

void WindowChrome::watch_view() {
  GtkWidget* view = GTK_WIDGET(view_.get());
  gtk_widget_set_vexpand(view, TRUE);
  gtk_widget_set_hexpand(view, TRUE);
  // A page's element full screen puts the window into full screen too; it is the page's,
  // so Escape and the remembered state leave it to the engine.
  view_.connect("enter-fullscreen", G_CALLBACK(+[](WindowChrome* self) -> gboolean {
                  self->element_fullscreen_ = true;
                  return FALSE;
                }),
                G_CONNECT_SWAPPED);
  view_.connect("leave-fullscreen", G_CALLBACK(+[](WindowChrome* self) -> gboolean {
                  self->element_fullscreen_ = false;
                  return FALSE;
                }),
                G_CONNECT_SWAPPED);
  view_.connect("context-menu", G_CALLBACK(on_context_menu));
  history_.reset(webkit_web_view_get_back_forward_list(view_));
  history_.connect("changed",
                   G_CALLBACK(+[](WindowChrome* self) { self->update_history_actions(); }),
                   G_CONNECT_SWAPPED);
  update_history_actions();
}

void WindowChrome::update_history_actions() {
  set_action_enabled(window_, "back", view_ && webkit_web_view_can_go_back(view_));
  set_action_enabled(window_, "forward", view_ && webkit_web_view_can_go_forward(view_));
}

bool WindowChrome::go(History way) {
  if (!view_) return false;
  if (way == History::back) {
    if (!webkit_web_view_can_go_back(view_)) return false;
    webkit_web_view_go_back(view_);
  } else {
    if (!webkit_web_view_can_go_forward(view_)) return false;
    webkit_web_view_go_forward(view_);
  }
  return true;
}

void WindowChrome::take_view(WebKitWebView* view) {
  if (!view || view == view_ || !overlay_) return;
  // The old view stays alive until the signal that brought the new one has been handled.
  GObjectPtr<WebKitWebView> old;
  double zoom = 1.0;
  history_.reset();
  if (view_) {
    zoom = webkit_web_view_get_zoom_level(view_);
    old = ref(view_.get());
  }
  view_.reset(view);
  element_fullscreen_ = false;
  webkit_web_view_set_zoom_level(view_, zoom);
  watch_view();
  find_bar_->follow(view_);
  file_drag_->follow(view_);
  const bool finding = find_bar_->has_focus();
  GtkWidget* widget = GTK_WIDGET(view_.get());
  gtk_widget_set_can_target(widget, TRUE);
  gtk_widget_set_can_focus(widget, TRUE);
  if (gtk_widget_get_parent(widget) == overlay_) {
    // Shown where it waited, at the size it was laid out at: it takes the pointer and the
    // keys at once, before the window's next layout, and the old view goes from under it.
    gtk_widget_set_child_visible(widget, TRUE);
    if (old && gtk_overlay_get_child(GTK_OVERLAY(overlay_)) == GTK_WIDGET(old.get())) {
      gtk_overlay_set_child(GTK_OVERLAY(overlay_), nullptr);
    }
  } else {
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), widget);
  }
  if (!finding) gtk_widget_grab_focus(widget);
  if (old) unref_when_idle(std::move(old));
}

WindowChrome::~WindowChrome() {
  // The widgets may outlive this object for a moment (the window is destroyed first); what
  // is left no longer leads here. The members take this object's handlers off it.
  if (window_) g_object_set_data(G_OBJECT(window_.get()), kChromeKey, nullptr);
  for (auto& [widget, controller] : controllers_) {
    if (widget) {
      gtk_widget_remove_controller(widget, controller);
      g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
    }
  }
}

void WindowChrome::add_controller(GtkWidget* widget, GtkEventController* controller) {
  gtk_widget_add_controller(widget, controller);
  controllers_.emplace_back(widget, controller);
  g_object_add_weak_pointer(G_OBJECT(widget),
                            reinterpret_cast<gpointer*>(&controllers_.back().first));
}

WindowChrome* WindowChrome::of(GtkWindow* window) {
  return window ? static_cast<WindowChrome*>(g_object_get_data(G_OBJECT(window), kChromeKey))
                : nullptr;
}

gboolean WindowChrome::on_context_menu(WebKitWebView*, WebKitContextMenu* menu,
                                       WebKitHitTestResult*, gpointer) {
  trim_context_menu(menu);
  return FALSE;  // show what is left
}

void WindowChrome::set_zoom(double level) {
  webkit_web_view_set_zoom_level(view_, std::clamp(level, kZoomLevels.front(), kZoomLevels.back()));
}

void WindowChrome::zoom_in() { set_zoom(platform::zoom_in(webkit_web_view_get_zoom_level(view_))); }

void WindowChrome::zoom_out() {
  set_zoom(platform::zoom_out(webkit_web_view_get_zoom_level(view_)));
}

void WindowChrome::reload() { webkit_web_view_reload(view_); }

WindowState WindowChrome::current_state() const {
  int width = 0, height = 0;
  // The size the window has when neither maximized nor full screen.
  gtk_window_get_default_size(window_, &width, &height);
  WindowState state;
  state.inner_size = {width, std::max(0, height - menubar_height_)};
  state.maximized = gtk_window_is_maximized(window_);
  state.fullscreen = gtk_window_is_fullscreen(window_) && !element_fullscreen_;
  state.zoom = webkit_web_view_get_zoom_level(view_);
  return state;
}

void WindowChrome::update_menu_bar() {
  gtk_widget_set_visible(menubar_, !gtk_window_is_fullscreen(window_));
}

}  // namespace dorvi::platform::gtk
