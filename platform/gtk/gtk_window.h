#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/c_deleter.h"
#include "platform/backend.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/prepared_view.h"
#include "platform/gtk/window_chrome.h"
#include "platform/navigation_gestures.h"

namespace dorvi::platform::gtk {

// One top-level window holding the default menu bar and one web view. Main thread only.
class GtkWebWindow final : public Window {
 public:
  static std::expected<std::shared_ptr<GtkWebWindow>, std::string> create(GtkApplication* app,
                                                                          GMenuModel* menu,
                                                                          WindowSpec spec);
  ~GtkWebWindow() override;

  const std::string& label() const override { return spec_.label; }
  void evaluate_script(const std::string& script) override;
  void reload() override;
  void close() override;

  WebKitWebView* web_view() const { return web_view_; }
  GtkWindow* gtk_window() const { return window_; }
  const WindowSpec& spec() const { return spec_; }
  const std::string& committed_url() const { return committed_url_; }
  WindowChrome* chrome() const { return chrome_.get(); }

  // Whether a download of `uri` comes from the user's own gesture in the document that
  // started it, as the engine judged the navigation behind it; one gesture, one download.
  UserGesture take_user_gesture(const std::string& uri);

  // The download events of this window's web view, if a hook was attached.
  const std::optional<DownloadEvents>& downloads() const { return spec_.downloads; }

 private:
  struct PendingReply;  // a page's call waiting for its answer

  explicit GtkWebWindow(WindowSpec spec) : spec_(std::move(spec)) {}
  void build(GtkApplication* app, GMenuModel* menu);
  void set_icon();
  using UserScriptPtr = base::CHandle<WebKitUserScript, webkit_user_script_unref>;
  // A new set of the window's page scripts (the bridge script `bridge`, if any, then the
  // initialization scripts) with the bridge's message handler: each view has its own, so
  // that a message says which view's page sent it.
  GObjectPtr<WebKitUserContentManager> make_page_scripts(WebKitUserScript* bridge);
  // The bridge script `source`, for the pages the bridge's allow list admits.
  UserScriptPtr make_bridge_script(const std::string& source) const;
  // Lets the window hear when the first page's check fails (WindowSpec::site_check_failed_id).
  void watch_first_page_check();
  // Puts the bridge script `source` in place of the current one, in every view's scripts.
  void swap_bridge_script(const std::string& source);
  // Hears the loads and navigations of the view `view` watches.
  void watch_view(Watched<WebKitWebView>& view);
  // Starts a view for the site that the first page leads to (prepared_view.h), whose pages
  // get the bridge script `bridge` (by default the one of the window's next document): on
  // an empty page, or asking for `first_url` at once.
  void prepare_site_view(UserScriptPtr bridge = {}, const std::string& first_url = {});
  // The app's own page committed and starts its check: the prepared view asks for the
  // site's first page meanwhile (in a new view, if an earlier page had it ask already),
  // unless it was asked for this check as the window was built.
  void prefetch_site();
  // When the app's own page navigates to the prepared site, the prepared view shows it
  // (now, or once committed) and the navigation is ignored; true then.
  bool hand_over(WebKitWebView* view, WebKitPolicyDecision* decision);
  // The site's document committed in the prepared view and the first page heads there: it
  // becomes the window's view, the one that showed the app's page ends, and what its page
  // asked while unseen is answered now.
  void show_prepared_view();
  // The window's view's top document `uri` committed (or was taken over committed): its
  // bridge key and site access begin.
  void adopt_document(const std::string& uri);
  // The prepared view could not show `url`: when the first page already headed there, it
  // goes there itself; when not, a new view waits for it.
  void give_up_prepared_view(const std::string& url, bool wanted);
  // Lets the prepared view go with everything its page asked.
  void drop_prepared_view();
  // Gives the page bridge's handler the message `json` of the window's page, to answer
  // through `pending`.
  void pass_to_bridge(std::string json, PendingReply pending);
  // Has the window's site access decide the request `held` for the window's page; the
  // request stays alive until it is decided.
  void decide_access(std::vector<SiteAccess> kinds, std::shared_ptr<WebKitPermissionRequest> held);

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager* scripts, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_unseen_request(WebKitWebView* view, gpointer, gpointer self);
  static void on_first_page_check_failed(WebKitUserContentManager* scripts, JSCValue*,
                                         gpointer self);

  WindowSpec spec_;
  // GTK owns the window until it is destroyed, and the window the web view: this object
  // never touches either once it is gone, nor do they call back into this object once it is.
  Watched<GtkWindow> window_{this};
  Watched<WebKitWebView> web_view_{this};
  Watched<WebKitUserContentManager, Hold::reference> content_manager_{this};  // web_view_'s
  std::string committed_url_;
  UserScriptPtr bridge_script_;  // the bridge for the next document, with its key
  std::unique_ptr<WindowChrome> chrome_;
  platform::NavigationGestures navigation_gestures_;
  // Until the site is shown, or given up; the prepared view as this object hears it ends
  // first, then the prepared view itself.
  std::unique_ptr<PreparedView> prepared_;
  Watched<WebKitWebView> prepared_view_{this};
  Watched<WebKitUserContentManager, Hold::reference> prepared_content_{this};
  UserScriptPtr prepared_bridge_script_;  // the bridge its pages get
  // The site's first page was asked for the first page's check as the window was built;
  // until that page commits.
  bool first_check_asked_ = false;
  // What the prepared view's page asked of the window while unseen (bridge calls, site
  // access), in order: answered once the page is the window's, dropped with it otherwise.
  std::vector<std::function<void()>> held_back_;
};

}  // namespace dorvi::platform::gtk
