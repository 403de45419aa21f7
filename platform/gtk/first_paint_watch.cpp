#include "platform/gtk/first_paint_watch.h"

#include <utility>

namespace dorvi::platform::gtk {

namespace {

// Lives until the watch is decided or the window shows no view any more.
struct Watch {
  std::function<WebKitWebView*()> current_view;
  TestPaintFault fault;
  std::function<void(const std::string&)> on_failed;
  WebKitWebView* view = nullptr;  // borrowed; a weak reference tells when it goes
  guint timer = 0;
  guint tick = 0;

  void attach(WebKitWebView* next) {
    view = next;
    g_object_weak_ref(G_OBJECT(view), on_view_gone, this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    // A view that takes the window may have finished its load before.
    if (!webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view)) wait_for_frame();
  }

  void wait_for_frame() {
    if (tick || fault == TestPaintFault::never_drawn) return;
    tick = gtk_widget_add_tick_callback(GTK_WIDGET(view), on_frame, this, nullptr);
  }

  // Stops watching and frees the watch; the view is still there.
  void end() {
    if (tick) gtk_widget_remove_tick_callback(GTK_WIDGET(view), tick);
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_weak_unref(G_OBJECT(view), on_view_gone, this);
    if (timer) g_source_remove(timer);
    delete this;
  }

  void fail(const std::string& why) {
    auto report = std::move(on_failed);
    end();
    report(why);  // may close the window; the watch is gone by now
  }

  static void on_view_gone(gpointer data, GObject* gone) {
    auto* self = static_cast<Watch*>(data);
    // Its handlers and tick callback go with it. The window may show another view now (the
    // site's, which replaces the app's page): the first page is then that one's.
    self->tick = 0;
    WebKitWebView* next = self->current_view();
    if (next && G_OBJECT(next) != gone && !gtk_widget_in_destruction(GTK_WIDGET(next))) {
      self->attach(next);
      return;
    }
    if (self->timer) g_source_remove(self->timer);
    delete self;
  }

  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    // Ended by the app itself (the window closing) is not a failure to draw.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    static_cast<Watch*>(data)->fail("its web process ended before the page was drawn");
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Watch*>(data)->wait_for_frame();
  }

  // The window's first frame after the load: the page is on the screen.
  static gboolean on_frame(GtkWidget*, GdkFrameClock*, gpointer data) {
    auto* self = static_cast<Watch*>(data);
    self->tick = 0;  // removed by the return value
    self->end();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_timeout(gpointer data) {
    auto* self = static_cast<Watch*>(data);
    self->timer = 0;
    self->fail("the page was not drawn in time");
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

void watch_first_paint(std::function<WebKitWebView*()> current_view, std::chrono::seconds timeout,
                       TestPaintFault fault,
                       std::function<void(const std::string& why)> on_failed) {
  WebKitWebView* view = current_view();
  if (!view) return;
  auto* watch = new Watch{std::move(current_view), fault, std::move(on_failed)};
  watch->attach(view);
  watch->timer =
      g_timeout_add_seconds(static_cast<guint>(timeout.count()), Watch::on_timeout, watch);
}

}  // namespace dorvi::platform::gtk
