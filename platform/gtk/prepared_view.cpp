#include "platform/gtk/prepared_view.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

PreparedView::PreparedView(WebKitWebView* like, WebKitUserContentManager* scripts,
                           GtkOverlay* place, std::string host, Events events)
    : host_(std::move(host)), events_(std::move(events)) {
  view_.reset(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                              //
                                           "settings", webkit_web_view_get_settings(like),    //
                                           "user-content-manager", scripts,                   //
                                           "web-context", webkit_web_view_get_context(like),  //
                                           "network-session",
                                           webkit_web_view_get_network_session(like), nullptr)));
  if (!view_) return;
  // Laid out at the page's size, so the site's first scripts see the window's width, but
  // not mapped until the window takes it: nothing is drawn, nothing takes the focus or the
  // pointer.
  GtkWidget* widget = GTK_WIDGET(view_.get());
  gtk_widget_set_can_focus(widget, FALSE);
  gtk_widget_set_can_target(widget, FALSE);
  gtk_overlay_add_overlay(place, widget);  // the overlay owns the view from here on
  // Right above the page, under the find bar, for when it is shown.
  gtk_widget_insert_after(widget, GTK_WIDGET(place), gtk_overlay_get_child(place));
  gtk_widget_set_child_visible(widget, FALSE);
  view_.connect("load-failed", G_CALLBACK(on_load_failed));
  view_.connect("web-process-terminated", G_CALLBACK(on_process_ended));
}

PreparedView::~PreparedView() {
  if (!view_) return;
  GObjectPtr<WebKitWebView> ending = ref(view_.get());
  view_.reset();
  GtkWidget* widget = GTK_WIDGET(ending.get());
  GtkWidget* place = gtk_widget_get_parent(widget);
  if (place && GTK_IS_OVERLAY(place) && !gtk_widget_in_destruction(place)) {
    gtk_overlay_remove_overlay(GTK_OVERLAY(place), widget);
  }
  unref_when_idle(std::move(ending));
}

void PreparedView::start() {
  if (view_) webkit_web_view_load_uri(view_, "about:blank");
}

void PreparedView::ask_first(std::string url) {
  if (!view_ || asked()) return;
  url_ = std::move(url);
  sent_ = true;
  // A view that has loaded nothing yet gets its web process for the site it first asks for.
  webkit_web_view_load_uri(view_, url_.c_str());
}

bool PreparedView::is_site(const char* uri) const {
  if (!uri) return false;
  const base::CHandle<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  return scheme && host && g_ascii_strcasecmp(scheme, "https") == 0 &&
         g_ascii_strcasecmp(host, host_.c_str()) == 0;
}

void PreparedView::prefetch(std::string url) {
  if (asked()) return;
  url_ = std::move(url);
  if (blank_ready_) go();
}

PreparedView::Wanted PreparedView::want(const std::string& url) {
  if (!asked()) prefetch(url);
  if (url_ != url) return Wanted::elsewhere;
  wanted_ = true;
  return committed_uri_.empty() ? Wanted::on_its_way : Wanted::ready;
}

void PreparedView::go() {
  if (!view_ || sent_) return;
  sent_ = true;
  // The empty page replaces itself, so it leaves no history entry behind; its process has
  // committed nothing else, so the engine keeps it for the site.
  replace_location(view_, url_);
}

void replace_location(WebKitWebView* view, const std::string& url) {
  const std::string script = "location.replace(" + nlohmann::json(url).dump() + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

PreparedView::Stage PreparedView::load_changed(WebKitLoadEvent event) {
  if (!sent_) {
    if (event == WEBKIT_LOAD_FINISHED) {
      blank_ready_ = true;
      if (asked()) go();
    }
    return Stage::own;
  }
  // The site's page, or one that it went on to by itself before it was shown.
  const char* uri = webkit_web_view_get_uri(view_);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      committed_uri_.clear();
      finished_ = false;
      break;
    case WEBKIT_LOAD_COMMITTED:
      committed_uri_ = uri && *uri ? uri : url_;
      break;
    case WEBKIT_LOAD_FINISHED:
      finished_ = true;
      break;
    default:
      break;
  }
  if (!wanted_) return Stage::own;
  return event == WEBKIT_LOAD_COMMITTED ? Stage::ready : Stage::on_its_way;
}

WebKitWebView* PreparedView::release() {
  WebKitWebView* view = view_;
  view_.reset();
  return view;
}

void PreparedView::fail() {
  // The window gives this object up in the call: nothing of it is touched afterwards.
  auto failed = std::exchange(events_.failed, nullptr);
  if (failed) failed(std::string(url_), wanted_);
}

void PreparedView::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char*, GError* error,
                                  PreparedView* self) {
  // A load that another replaced, or the view's own end with the window's.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
  self->fail();
}

void PreparedView::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    PreparedView* self) {
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) self->fail();
}

}  // namespace dorvi::platform::gtk
