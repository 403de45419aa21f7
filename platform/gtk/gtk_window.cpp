#include "platform/gtk/gtk_window.h"

#include <nlohmann/json.hpp>
#include <utility>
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
}  // namespace

// A page's call waiting for its answer: the reply and the script context stay alive until
// the answer is given, and are released on the main thread.
struct GtkWebWindow::PendingReply {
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

namespace {

constexpr const char* kBridgeHandlerName = "dorviBridge";

// The window's own script on the app's pages runs in a world of its own: the page's scripts
// can neither see it nor post to its handler.
constexpr const char* kWindowWorld = "dorvi-window";
constexpr const char* kCheckHandlerName = "dorviFirstPageCheck";

// Tells the window when the element with the id `id` appears in the document: the first
// page shows it when its check has failed.
std::string check_watch_script(const std::string& id) {
  constexpr std::string_view kWatch = R"((function () {
  var observer = new MutationObserver(function () {
    if (!document.getElementById(ID)) return;
    observer.disconnect();
    window.webkit.messageHandlers.dorviFirstPageCheck.postMessage('failed');
  });
  observer.observe(document, {childList: true, subtree: true});
})();
)";
  std::string script(kWatch);
  script.replace(script.find("ID"), 2, nlohmann::json(id).dump());
  return script;
}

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
  if (prepared_->wanted()) {  // a second navigation there waits for the first
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // The site opens at the zoom the user chose, from its first layout on.
  webkit_web_view_set_zoom_level(prepared_->view(), webkit_web_view_get_zoom_level(web_view_));
  const PreparedView::Wanted wanted = prepared_->want(uri);
  if (wanted == PreparedView::Wanted::elsewhere) {
    // Asked early for another page than the one the check led to: the app's page goes
    // there itself.
    drop_prepared_view();
    return false;
  }
  webkit_policy_decision_ignore(decision);
  if (spec_.page_load) spec_.page_load(PageLoad::Started, uri);
  if (wanted == PreparedView::Wanted::ready) show_prepared_view();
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

GObjectPtr<WebKitUserContentManager> GtkWebWindow::make_page_scripts(WebKitUserScript* bridge) {
  GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  if (bridge) webkit_user_content_manager_add_script(scripts.get(), bridge);
  for (const std::string& source : spec_.init_scripts) {
    const UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(scripts.get(), script.get());
  }
  if (spec_.bridge) {
    // Security: this handler is reachable from every frame, cross-origin iframes included,
    // and the message carries no frame identity. The shell therefore authenticates calls by
    // the invoke key that only the top-frame bridge script of the committed document holds,
    // and judges their origin by the committed top document's URL, never by a navigation
    // that has only started.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        scripts.get(), kBridgeHandlerName, nullptr);
    g_signal_connect(scripts.get(), "script-message-with-reply-received::dorviBridge",
                     G_CALLBACK(on_bridge_message), this);
  }
  return scripts;
}

void GtkWebWindow::watch_first_page_check() {
  if (spec_.site_host.empty() || spec_.site_check_failed_id.empty() || spec_.scheme.empty()) return;
  const std::string source = check_watch_script(spec_.site_check_failed_id);
  const std::vector<std::string> app_pages{spec_.scheme + "://*/*"};
  const auto allow = c_strings(app_pages);
  const UserScriptPtr script(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWindowWorld, allow.data(), nullptr));
  webkit_user_content_manager_add_script(content_manager_.get(), script.get());
  webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                              kCheckHandlerName, kWindowWorld);
  content_manager_.connect("script-message-received::dorviFirstPageCheck",
                           G_CALLBACK(on_first_page_check_failed));
}

void GtkWebWindow::build(GtkApplication* app, GMenuModel* menu) {
  if (spec_.bridge) bridge_script_ = make_bridge_script(spec_.bridge->first_script());
  content_manager_.reset(make_page_scripts(bridge_script_.get()).get());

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
  watch_first_page_check();
  const bool ask_ahead =
      spec_.bridge && spec_.bridge->second_script && !spec_.site_first_url.empty();
  if (ask_ahead) {
    // The site's first page is asked for at once, for the first page's check, with the key
    // of the document after the first page: the one the window accepts once it takes that
    // page over. Its web process is launched first: the site's page, with everything it
    // loads, takes longer than the first page's load and check together, and the window
    // shows it once both are done.
    prepare_site_view(make_bridge_script(spec_.bridge->second_script()), spec_.site_first_url);
    first_check_asked_ = prepared_ && prepared_->asked();
  }
  webkit_web_view_load_uri(web_view_, spec_.url.c_str());
  // Otherwise after the first page's load, so that its process is launched first.
  if (!ask_ahead) prepare_site_view();
  gtk_window_present(window_);
}

void GtkWebWindow::watch_view(Watched<WebKitWebView>& view) {
  view.connect("load-changed", G_CALLBACK(on_load_changed));
  view.connect("decide-policy", G_CALLBACK(on_decide_policy));
  view.connect("permission-request", G_CALLBACK(on_permission_request));
  // A page not shown yet opens no dialog and no print window: an alert is dismissed, a
  // question answered no, as if the user had closed it.
  view.connect("script-dialog", G_CALLBACK(on_unseen_request));
  view.connect("print", G_CALLBACK(on_unseen_request));
}

gboolean GtkWebWindow::on_unseen_request(WebKitWebView* view, gpointer, gpointer data) {
  return view != static_cast<GtkWebWindow*>(data)->web_view_;
}

gboolean GtkWebWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                             gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  RequestedAccess access = requested_access(request);
  if (access.handling == RequestedAccess::Handling::engine) return FALSE;
  if (access.handling == RequestedAccess::Handling::refuse || !self->spec_.site_access) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // The request stays alive until it is decided; one never decided is refused by the engine
  // when it goes.
  std::shared_ptr<WebKitPermissionRequest> held(
      static_cast<WebKitPermissionRequest*>(g_object_ref(request)), g_object_unref);
  if (view != self->web_view_) {
    // The prepared view's page, not shown yet, asks once it is; any other view gets nothing.
    if (self->prepared_ && view == self->prepared_->view()) {
      self->held_back_.push_back([self, held, kinds = std::move(access.kinds)]() mutable {
        self->decide_access(std::move(kinds), std::move(held));
      });
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }
  self->decide_access(std::move(access.kinds), std::move(held));
  return TRUE;
}

void GtkWebWindow::decide_access(std::vector<SiteAccess> kinds,
                                 std::shared_ptr<WebKitPermissionRequest> held) {
  // Security: the request names no frame and no origin. The committed top document of the
  // view the window shows is all that is known; the decision (shell/site_access.h) grants
  // only what that document announced through its bridge, which frames do not have.
  spec_.site_access->request(std::move(kinds), committed_url_, [held](bool allowed) {
    if (allowed) {
      webkit_permission_request_allow(held.get());
    } else {
      webkit_permission_request_deny(held.get());
    }
  });
}

void GtkWebWindow::prepare_site_view(UserScriptPtr bridge, const std::string& first_url) {
  if (spec_.site_host.empty()) return;
  // Without a script of its own, the view's pages get the one the window's next document
  // gets.
  if (!bridge && bridge_script_) bridge.reset(webkit_user_script_ref(bridge_script_.get()));
  prepared_bridge_script_ = std::move(bridge);
  prepared_content_.reset(make_page_scripts(prepared_bridge_script_.get()).get());
  prepared_ = std::make_unique<PreparedView>(
      web_view_, prepared_content_, chrome_->page_area(), spec_.site_host,
      PreparedView::Events{
          [this](const std::string& url, bool wanted) { give_up_prepared_view(url, wanted); }});
  prepared_view_.reset(prepared_->view());
  if (!prepared_view_) {
    drop_prepared_view();
    return;
  }
  watch_view(prepared_view_);
  paint_page_background(window_, prepared_view_, spec_.background_light, spec_.background_dark);
  // The site opens at the zoom the user chose, from its first layout on.
  webkit_web_view_set_zoom_level(prepared_view_, webkit_web_view_get_zoom_level(web_view_));
  if (first_url.empty()) {
    prepared_->start();
  } else {
    prepared_->ask_first(first_url);
  }
}

void GtkWebWindow::prefetch_site() {
  // The first page's own check was asked for as the window was built: whatever came of that
  // request (the page on its way, or an empty view after it failed) stays for that check.
  if (std::exchange(first_check_asked_, false)) return;
  if (!prepared_ || spec_.site_first_url.empty()) return;
  // A page asked for by an earlier app page (the startup page was reloaded) belongs to that
  // page's check; this one's starts afresh.
  if (prepared_->asked()) {
    drop_prepared_view();
    prepare_site_view();
    if (!prepared_) return;
  }
  webkit_web_view_set_zoom_level(prepared_->view(), webkit_web_view_get_zoom_level(web_view_));
  prepared_->prefetch(spec_.site_first_url);
}

void GtkWebWindow::show_prepared_view() {
  const std::string uri = prepared_->committed_uri();
  const bool finished = prepared_->finished();
  prepared_->release();
  prepared_.reset();
  // Nothing of this object stays on the view that showed the app's page; the handlers on
  // the prepared view and its scripts go on without a gap.
  web_view_.take_over(prepared_view_);
  content_manager_.take_over(prepared_content_);
  bridge_script_ = std::move(prepared_bridge_script_);
  recover_ended_pages(web_view_);
  // Menu bar actions, find bar, zoom, full screen, dragged files and the focus follow it;
  // the old view ends with its process once the current signal has been handled.
  chrome_->take_view(web_view_);
  adopt_document(uri);
  // What the page asked while unseen, in order, now that it speaks for the window.
  for (auto& ask : std::exchange(held_back_, {})) ask();
  if (finished && spec_.page_load) spec_.page_load(PageLoad::Finished, uri);
}

void GtkWebWindow::adopt_document(const std::string& uri) {
  committed_url_ = uri;
  // The committed document's key is accepted from now on; the documents after it get a
  // new one.
  if (spec_.bridge) swap_bridge_script(spec_.bridge->document_committed());
  if (spec_.site_access) spec_.site_access->document_committed(committed_url_);
}

void GtkWebWindow::give_up_prepared_view(const std::string& url, bool wanted) {
  drop_prepared_view();
  if (url.empty() || !window_ || !web_view_ ||
      gtk_widget_in_destruction(GTK_WIDGET(window_.get())) ||
      !committed_url_.starts_with(spec_.scheme + ":")) {
    return;
  }
  if (!wanted) {
    // Asked early and failed: the first page's check decides what comes next, and a new
    // view, not asked for anything, waits for it.
    prepare_site_view();
    return;
  }
  // As it goes without a prepared view: the app's page replaces itself with the site's.
  replace_location(web_view_, url);
}

void GtkWebWindow::drop_prepared_view() {
  prepared_view_.reset();
  prepared_.reset();  // the view ends once the current signal has been handled
  prepared_content_.reset();
  prepared_bridge_script_.reset();
  // What its page asked is let go after it, so the page never hears that it was.
  drop_when_idle(std::exchange(held_back_, {}));
}

GtkWebWindow::UserScriptPtr GtkWebWindow::make_bridge_script(const std::string& source) const {
  const auto allow = c_strings(spec_.bridge->allow_list);
  return UserScriptPtr(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                              allow.data(), nullptr));
}

void GtkWebWindow::swap_bridge_script(const std::string& source) {
  const UserScriptPtr next = make_bridge_script(source);
  // The new script is added before the old one goes, so no document is ever set up without
  // a bridge; one that gets both keeps the first (the script steps aside when a bridge is
  // already there), and either key is accepted for the document that just committed. The
  // prepared view's page, asked for ahead, already holds the key that is upcoming now.
  const std::pair<WebKitUserContentManager*, UserScriptPtr*> views[] = {
      {content_manager_.get(), &bridge_script_},
      {prepared_content_.get(), &prepared_bridge_script_}};
  for (auto [scripts, current] : views) {
    if (!scripts) continue;
    webkit_user_content_manager_add_script(scripts, next.get());
    if (*current) webkit_user_content_manager_remove_script(scripts, current->get());
    current->reset(webkit_user_script_ref(next.get()));
  }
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
    // The prepared view: its pages are its own business until the first page heads for
    // the site and the site's document has committed; then it takes the window over.
    if (!self->prepared_ || view != self->prepared_->view()) return;
    const PreparedView::Stage stage = self->prepared_->load_changed(event);
    // A new document: what the one before asked, unseen, ends with it.
    if (event == WEBKIT_LOAD_COMMITTED) self->held_back_.clear();
    if (stage == PreparedView::Stage::ready) self->show_prepared_view();
    return;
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
  self->adopt_document(uri ? uri : "");
  // The app's own page checks the site; the site's first page is asked for meanwhile.
  if (!self->spec_.scheme.empty() && self->committed_url_.starts_with(self->spec_.scheme + ":")) {
    self->prefetch_site();
  }
}

void GtkWebWindow::on_first_page_check_failed(WebKitUserContentManager*, JSCValue*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // The page asked for early is never shown: it goes with its process, and a new view waits
  // for the first page's next try.
  if (!self->prepared_ || !self->prepared_->asked() || self->prepared_->wanted()) return;
  self->drop_prepared_view();
  self->prepare_site_view();
}

gboolean GtkWebWindow::on_bridge_message(WebKitUserContentManager* scripts, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (scripts != self->content_manager_.get()) {
    // The prepared view's page, not shown yet: its calls wait until it is, so they are
    // judged by its own document and reach nothing native before the user sees it.
    if (scripts != self->prepared_content_.get()) return FALSE;
    auto json = std::make_shared<std::string>(take_string(jsc_value_to_json(value, 0)));
    auto held = std::make_shared<PendingReply>(PendingReply{
        ReplyPtr(webkit_script_message_reply_ref(reply)), ref(jsc_value_get_context(value))});
    self->held_back_.push_back(
        [self, json, held] { self->pass_to_bridge(std::move(*json), std::move(*held)); });
    return TRUE;
  }
  self->pass_to_bridge(take_string(jsc_value_to_json(value, 0)),
                       PendingReply{ReplyPtr(webkit_script_message_reply_ref(reply)),
                                    ref(jsc_value_get_context(value))});
  return TRUE;
}

void GtkWebWindow::pass_to_bridge(std::string json, PendingReply pending) {
  BridgeMessage message{std::move(json), committed_url_};
  // The handler may answer on a worker; the answer is delivered on the main thread.
  BridgeReply answer = one_shot_answer<PendingReply, std::expected<std::string, std::string>>(
      std::move(pending), invoke_on_main,
      [](PendingReply& held, std::optional<std::expected<std::string, std::string>> result) {
        if (result) held.deliver(*result);
      });
  spec_.bridge->handler(std::move(message), std::move(answer));
}

}  // namespace dorvi::platform::gtk
