#include "platform/gtk/gtk_window.h"

#include <vector>

#include "platform/gtk/app_presentation.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_background.h"
#include "platform/gtk/page_recovery.h"
#include "platform/gtk/site_access.h"
#include "platform/one_shot_answer.h"

namespace dorvi::platform::gtk {

namespace {

using ReplyPtr = base::CHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// A page's call waiting for its answer: the reply and the script context stay alive until
// the answer is given, and are released on the main thread.
struct PendingReply {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;

  void deliver(const std::expected<std::string, std::string>& result) {
    if (!result) {
      webkit_script_message_reply_return_error_message(reply.get(), result.error().c_str());
      return;
    }
    GObjectPtr<JSCValue> value(jsc_value_new_from_json(context.get(), result->c_str()));
    if (!value) value.reset(jsc_value_new_null(context.get()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

constexpr const char* kBridgeHandlerName = "dorviBridge";

// A null-terminated array of C strings that points into `list`, for WebKit's pattern lists.
std::vector<const char*> c_strings(const std::vector<std::string>& list) {
  std::vector<const char*> out;
  for (const std::string& item : list) out.push_back(item.c_str());
  out.push_back(nullptr);
  return out;
}

}  // namespace

UserGesture GtkWebWindow::take_user_gesture(const std::string& uri) {
  return navigation_gestures_.take_gesture(uri, g_get_monotonic_time()) ? UserGesture::present
                                                                        : UserGesture::absent;
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->hand_over(view, decision)) {
    return TRUE;
  }
  if (!self->spec_.downloads || (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                                 type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    return FALSE;
  }
  // The engine judges the gesture for the document that starts the navigation, as browsers
  // do: typing in the page does not lend a gesture to a frame of another site. Only noted
  // here; the decision itself is left to the engine and the other handlers.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && webkit_navigation_action_is_user_gesture(action))
    self->navigation_gestures_.note_gesture(uri, g_get_monotonic_time());
  return FALSE;
}

bool GtkWebWindow::hand_over(WebKitWebView* view, WebKitPolicyDecision* decision) {
  // Only the app's own pages (the startup page, whose guard navigates once its check has
  // passed) lead to the prepared view; they have no frames, so the navigation is the top
  // document's.
  if (!prepared_ || view != web_view_ || spec_.scheme.empty() ||
      !committed_url_.starts_with(spec_.scheme + ":")) {
    return false;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!prepared_->is_site(uri)) return false;
  // The site opens at the zoom the user chose, from its first layout on.
  webkit_web_view_set_zoom_level(prepared_->view(), webkit_web_view_get_zoom_level(web_view_));
  prepared_->load(uri);  // a second navigation there waits for the first
  webkit_policy_decision_ignore(decision);
  return true;
}

std::expected<std::shared_ptr<GtkWebWindow>, std::string> GtkWebWindow::create(GtkApplication* app,
                                                                               GMenuModel* menu,
                                                                               WindowSpec spec) {
  std::shared_ptr<GtkWebWindow> window(new GtkWebWindow(std::move(spec)));
  window->build(app, menu);
  if (!window->web_view_) return std::unexpected("the web view could not be created");
  return window;
}

void GtkWebWindow::build(GtkApplication* app, GMenuModel* menu) {
  content_manager_.reset(
      GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new()).get());
  if (spec_.bridge) swap_bridge_script(spec_.bridge->first_script());
  for (const std::string& source : spec_.init_scripts) {
    const UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_manager_.get(), script.get());
  }
  if (spec_.bridge) {
    // Security: this handler is reachable from every frame, cross-origin iframes included,
    // and the message carries no frame identity. The shell therefore authenticates calls by
    // the invoke key that only the top-frame bridge script of the committed document holds,
    // and judges their origin by the committed top document's URL, never by a navigation
    // that has only started.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_manager_.get(), kBridgeHandlerName, nullptr);
    content_manager_.connect("script-message-with-reply-received::dorviBridge",
                             G_CALLBACK(on_bridge_message));
  }

  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_fullscreen(settings.get(), spec_.element_fullscreen);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // Every document has its own invoke key, so a page restored from the back-forward cache
  // would hold a key that is no longer accepted; such pages are loaded afresh instead (which
  // also keeps the memory of left pages from lingering).
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  // The camera, the microphone and the screen only where someone decides the pages'
  // requests for them; the engine refuses every request nobody handles.
  if (spec_.site_access) enable_media_capture(settings.get(), spec_.mock_capture_devices);
  web_view_.reset(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                             //
                                               "settings", settings.get(),                       //
                                               "user-content-manager", content_manager_.get(),   //
                                               "web-context", webkit_web_context_get_default(),  //
                                               "network-session",
                                               webkit_network_session_get_default(), nullptr)));
  if (!web_view_) return;
  watch_view(web_view_);

  window_.reset(GTK_WINDOW(gtk_application_window_new(app)));
  gtk_window_set_title(window_, spec_.title.c_str());

  // Menu bar, find bar, remembered state, zoom and full-screen keys: window_chrome.cpp.
  chrome_ = std::make_unique<WindowChrome>(window_, web_view_, menu, spec_);
  paint_page_background(window_, web_view_, spec_.background_light, spec_.background_dark);
  recover_ended_pages(web_view_);
  if (spec_.icon) {
    window_.connect("realize", G_CALLBACK(+[](GtkWebWindow* self) { self->set_icon(); }),
                    G_CONNECT_SWAPPED);
  }

  // The lookups run in the network process while the startup page's web process starts.
  for (const auto& host : spec_.prefetch_hosts) {
    webkit_network_session_prefetch_dns(webkit_network_session_get_default(), host.c_str());
  }
  webkit_web_view_load_uri(web_view_, spec_.url.c_str());
  // After the first page's load, so its process is launched first.
  prepare_site_view();
  gtk_window_present(window_);
}

void GtkWebWindow::watch_view(Watched<WebKitWebView>& view) {
  view.connect("load-changed", G_CALLBACK(on_load_changed));
  view.connect("decide-policy", G_CALLBACK(on_decide_policy));
  view.connect("permission-request", G_CALLBACK(on_permission_request));
}

gboolean GtkWebWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                             gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  RequestedAccess access = requested_access(request);
  if (access.handling == RequestedAccess::Handling::engine) return FALSE;
  // Security: the request names no frame and no origin. The committed top document of the
  // view the window shows is all that is known; the decision (shell/site_access.h) grants
  // only what that document announced through its bridge, which frames do not have. A view
  // that is not shown (the prepared one, before it takes over) gets nothing.
  if (access.handling == RequestedAccess::Handling::refuse || !self->spec_.site_access ||
      view != self->web_view_) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // The request stays alive until it is decided; one never decided is refused by the engine
  // when it goes.
  std::shared_ptr<WebKitPermissionRequest> held(
      static_cast<WebKitPermissionRequest*>(g_object_ref(request)), g_object_unref);
  self->spec_.site_access->request(std::move(access.kinds), self->committed_url_,
                                   [held](bool allowed) {
                                     if (allowed) {
                                       webkit_permission_request_allow(held.get());
                                     } else {
                                       webkit_permission_request_deny(held.get());
                                     }
                                   });
  return TRUE;
}

void GtkWebWindow::prepare_site_view() {
  if (spec_.site_host.empty()) return;
  prepared_ = std::make_unique<PreparedView>(
      web_view_, chrome_->page_area(), spec_.site_host,
      PreparedView::Events{[this](const std::string& url) { give_up_prepared_view(url); }});
  prepared_view_.reset(prepared_->view());
  if (!prepared_view_) {
    prepared_.reset();
    return;
  }
  watch_view(prepared_view_);
  paint_page_background(window_, prepared_view_, spec_.background_light, spec_.background_dark);
  prepared_->start();
}

void GtkWebWindow::take_prepared_view() {
  prepared_->release();
  prepared_.reset();
  // Nothing of this object stays on the view that showed the app's page; the handlers on
  // the prepared view go on hearing the load this is called from.
  web_view_.take_over(prepared_view_);
  recover_ended_pages(web_view_);
  // Menu bar actions, find bar, zoom, full screen, dragged files and the focus follow it;
  // the old view ends with its process once this load event has been handled.
  chrome_->take_view(web_view_);
}

void GtkWebWindow::give_up_prepared_view(const std::string& url) {
  prepared_view_.reset();
  prepared_.reset();
  if (url.empty() || !window_ || !web_view_ ||
      gtk_widget_in_destruction(GTK_WIDGET(window_.get())) ||
      !committed_url_.starts_with(spec_.scheme + ":")) {
    return;
  }
  // As it goes without a prepared view: the app's page replaces itself with the site's.
  replace_location(web_view_, url);
}

void GtkWebWindow::swap_bridge_script(const std::string& source) {
  const auto allow = c_strings(spec_.bridge->allow_list);
  UserScriptPtr next(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                            allow.data(), nullptr));
  // The new script is added before the old one goes, so no document is ever set up without
  // a bridge; one that gets both keeps the first (the script steps aside when a bridge is
  // already there), and either key is accepted for the document that just committed.
  webkit_user_content_manager_add_script(content_manager_.get(), next.get());
  if (bridge_script_) {
    webkit_user_content_manager_remove_script(content_manager_.get(), bridge_script_.get());
  }
  bridge_script_ = std::move(next);
}

void GtkWebWindow::set_icon() {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
  if (!surface || !GDK_IS_TOPLEVEL(surface) || !spec_.icon) return;
  // The application's icon in all its sizes, when it gave them, so docks and switchers
  // need not scale up the small default.
  if (GList* sizes = app_icon_textures()) {
    gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), sizes);
    return;
  }
  const Icon& icon = *spec_.icon;
  const GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  const GObjectPtr<GdkTexture> texture(gdk_memory_texture_new(icon.width, icon.height,
                                                              GDK_MEMORY_R8G8B8A8, bytes.get(),
                                                              static_cast<gsize>(icon.width) * 4));
  const base::CHandle<GList, g_list_free> list(g_list_append(nullptr, texture.get()));
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), list.get());
}

// The members take this object's handlers off what is left: the prepared view first.
GtkWebWindow::~GtkWebWindow() = default;

void GtkWebWindow::evaluate_script(const std::string& script) {
  if (!web_view_) return;
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkWebWindow::reload() {
  if (web_view_) webkit_web_view_reload(web_view_);
}

void GtkWebWindow::close() {
  if (window_) gtk_window_close(window_);
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (view != self->web_view_) {
    // The prepared view: its empty page is its own business; the site's page is the
    // window's, and takes the window over when it commits.
    if (!self->prepared_ || view != self->prepared_->view() ||
        !self->prepared_->load_changed(event)) {
      return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) self->take_prepared_view();
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) {
    if (self->spec_.page_load) {
      self->spec_.page_load(event == WEBKIT_LOAD_STARTED ? PageLoad::Started : PageLoad::Finished,
                            uri ? uri : "");
    }
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->committed_url_ = uri ? uri : "";
  // The committed document's key is accepted from now on; the documents after it get a
  // new one.
  if (self->spec_.bridge) self->swap_bridge_script(self->spec_.bridge->document_committed());
  if (self->spec_.site_access) self->spec_.site_access->document_committed(self->committed_url_);
}

gboolean GtkWebWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  BridgeMessage message{take_string(jsc_value_to_json(value, 0)), self->committed_url_};
  PendingReply pending{ReplyPtr(webkit_script_message_reply_ref(reply)),
                       ref(jsc_value_get_context(value))};
  // The handler may answer on a worker; the answer is delivered on the main thread.
  BridgeReply answer = one_shot_answer<PendingReply, std::expected<std::string, std::string>>(
      std::move(pending), invoke_on_main,
      [](PendingReply& held, std::optional<std::expected<std::string, std::string>> result) {
        if (result) held.deliver(*result);
      });
  self->spec_.bridge->handler(std::move(message), std::move(answer));
  return TRUE;
}

}  // namespace dorvi::platform::gtk
