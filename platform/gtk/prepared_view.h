#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

// A second web view, made ready for the https site that the window's first page leads to.
//
// The engine gives a page of another site a web process of its own: when the first page
// (under the app scheme) navigates to the site, a new process is launched while the user
// waits, and the engine then keeps a spare process that it can never use (the sandbox
// forbids it). This view instead starts its process on an empty page while the first page
// loads; a process that has committed nothing but an empty page is kept for any site, so
// the site's first document needs no launch, and the first page's process ends with its
// view.
//
// The first page checks that the site can be reached before it goes there. So that the
// check costs no time, the window asks this view for the site's page as the window is built
// (ask_first()), or while a later check runs (prefetch()), and keeps it unseen; it becomes
// the window's page only once the first page heads there itself (want()) and the page has
// committed. Until then nothing of it reaches the user: it is never drawn, never focused,
// takes no pointer, and the window holds back what the page asks of it. Main thread only;
// owned by the window object.
class PreparedView {
 public:
  struct Events {
    // The view cannot show the page it was asked for: its web process ended, or the load
    // failed. `url` is that page, and `wanted` whether the first page had already headed
    // there (the window then goes there as it would without this view). Called at most
    // once; the view is given up afterwards.
    std::function<void(const std::string& url, bool wanted)> failed;
  };

  // What an event of the view means to the window.
  enum class Stage {
    own,         // the empty page's, or the site's page before the window wants it
    on_its_way,  // the site's page, wanted but not committed yet
    ready,       // the site's page committed and is wanted: the window takes the view
  };

  // What want() found.
  enum class Wanted {
    elsewhere,   // the view was asked early for another page
    on_its_way,  // the page has not committed yet; load_changed() says when it has
    ready,       // the page has committed: the window takes the view now
  };

  // A view with `like`'s settings, web context and network session but the page scripts of
  // `scripts` (its own, so that the window can tell its page's messages apart), for the
  // site on `host`, put into `place` unseen (never drawn, never focused, costing nothing but
  // its process); nothing loads yet.
  PreparedView(WebKitWebView* like, WebKitUserContentManager* scripts, GtkOverlay* place,
               std::string host, Events events);
  // Gives up the view, unless the window took it: it is taken out of wherever it waits and
  // ends, with its process, once the current signal has been handled.
  ~PreparedView();
  PreparedView(const PreparedView&) = delete;
  PreparedView& operator=(const PreparedView&) = delete;

  // The view; null once released, or when it could not be made or has gone.
  WebKitWebView* view() const { return view_; }

  // Starts the view's web process on an empty page.
  void start();
  // Asks for `url` as the view's very first page, instead of start(): its request leaves
  // as soon as the view's web process is up, and the view's history holds only that page.
  void ask_first(std::string url);
  // Whether `uri` is a page of the site (https on its host).
  bool is_site(const char* uri) const;
  // Whether the view was asked for a page of the site, early or not.
  bool asked() const { return !url_.empty(); }
  // Whether the first page has headed for the site.
  bool wanted() const { return wanted_; }
  // Loads `url` in place of the empty page, so the view's history holds only the site's
  // page (now, or as soon as the empty page is up), without showing it yet.
  void prefetch(std::string url);
  // The first page heads for `url`: loads it as prefetch() does unless asked already.
  Wanted want(const std::string& url);
  // The address of the site's document as it committed; empty before.
  const std::string& committed_uri() const { return committed_uri_; }
  // Whether the site's document has finished loading.
  bool finished() const { return finished_; }
  // The view's load events, as the window hears them.
  Stage load_changed(WebKitLoadEvent event);
  // Hands the view over to the window, which owns it from now on.
  WebKitWebView* release();

 private:
  void go();
  void fail();
  static void on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                             PreparedView* self);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               PreparedView* self);

  std::string host_;
  Events events_;
  Watched<WebKitWebView> view_{this};  // owned by the overlay it waits in
  bool blank_ready_ = false;           // the empty page has loaded
  bool sent_ = false;                  // the site's page was asked of the engine
  bool wanted_ = false;                // the first page headed there
  std::string url_;                    // the site's page, once asked for
  std::string committed_uri_;          // its document, once committed
  bool finished_ = false;              // and loaded
};

// Has the document in `view` replace itself with `url`, leaving no history entry behind.
void replace_location(WebKitWebView* view, const std::string& url);

}  // namespace dorvi::platform::gtk
