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
// The window holds the view unseen and asks it to load the site once the first page heads
// there; when the site's first document has committed, the window takes the view as its
// own (release()). Main thread only; owned by the window object.
class PreparedView {
 public:
  struct Events {
    // The view cannot show the page it was asked for: its web process ended, or the load
    // failed before a document committed. `url` is that page, for the window to go to as
    // it would without this view. Called at most once; the view is given up afterwards.
    std::function<void(const std::string& url)> failed;
  };

  // A view sharing `like`'s settings, page scripts, web context and network session, for
  // the site on `host`, put into `place` unseen (never drawn, never focused, costing
  // nothing but its process); nothing loads yet.
  PreparedView(WebKitWebView* like, GtkOverlay* place, std::string host, Events events);
  // Gives up the view, unless the window took it: it is taken out of wherever it waits and
  // ends, with its process, once the current signal has been handled.
  ~PreparedView();
  PreparedView(const PreparedView&) = delete;
  PreparedView& operator=(const PreparedView&) = delete;

  // The view; null once released, or when it could not be made or has gone.
  WebKitWebView* view() const { return view_; }

  // Starts the view's web process on an empty page.
  void start();
  // Whether `uri` is a page of the site (https on its host).
  bool is_site(const char* uri) const;
  // Whether the view was asked for a page of the site.
  bool asked() const { return !url_.empty(); }
  // Loads `url` in place of the empty page, so the view's history holds only the site's
  // page: now, or as soon as the empty page is up.
  void load(std::string url);
  // The view's load events, as the window hears them. True when the event belongs to the
  // site's page rather than the empty one.
  bool load_changed(WebKitLoadEvent event);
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
  std::string url_;                    // the site's page, once asked for
};

// Has the document in `view` replace itself with `url`, leaving no history entry behind.
void replace_location(WebKitWebView* view, const std::string& url);

}  // namespace dorvi::platform::gtk
