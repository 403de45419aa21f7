#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

// Files dragged onto the window are the shell's, never the page's: a capture-phase drop
// target on the window answers every drag that carries files before the web view sees it,
// so the page's drop handlers never receive local paths. The shell reports the drag as its
// own events instead, to the documents that listen through the event commands (a
// permission-checked call): "dorvi://drag-enter", "dorvi://drag-over" and
// "dorvi://drag-drop" with {paths, position: {x, y}} (physical pixels from the web view's
// top left corner), and "dorvi://drag-leave" with null.
//
// Main thread only; owned by the window's chrome.
class FileDrag {
 public:
  FileDrag(GtkWindow* window, WebKitWebView* view);
  ~FileDrag();
  FileDrag(const FileDrag&) = delete;
  FileDrag& operator=(const FileDrag&) = delete;

  // The current document listens for `event` with the page's callback `handler`.
  std::expected<std::uint32_t, std::string> listen(std::string_view event, std::uint32_t handler);
  void unlisten(std::uint32_t id);
  // Reports to the documents of `view` from now on; the listeners of the old one are gone.
  void follow(WebKitWebView* view);

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    std::uint32_t handler;
  };

  // Sends `event` with `payload` to the listeners of the current document.
  void emit(std::string_view event, const nlohmann::json& payload);
  // The payload of enter, over and drop: the paths, and the pointer's place (`x`, `y` in
  // window coordinates) in the web view.
  nlohmann::json files_at(const std::vector<std::string>& paths, double x, double y) const;
  std::vector<std::string> dragged_paths() const;

  GtkWindow* window_;
  // The window owns the view and the drop target, and may be finalised before this object
  // goes (a window object kept past its window's end, as in the restart after an update).
  Watched<WebKitWebView> view_{this};
  Watched<GtkDropTarget> target_{this};
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace dorvi::platform::gtk
