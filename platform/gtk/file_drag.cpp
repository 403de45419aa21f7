#include "platform/gtk/file_drag.h"

#include <nlohmann/json.hpp>

#include "base/c_deleter.h"
#include "base/text.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_compat.h"

namespace dorvi::platform::gtk {

namespace {

// A page keeps a handful of listeners; a page that registers without end is capped.
constexpr std::size_t kMaxListeners = 64;

// The local paths of the files a drag carries; none when it carries no file list.
std::vector<std::string> paths_in(const GValue* value) {
  std::vector<std::string> paths;
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  // The list is ours, the files in it are not.
  const base::CHandle<GSList, g_slist_free> files(
      gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value))));
  for (GSList* l = files.get(); l; l = l->next) {
    if (GCharPtr path{g_file_get_path(G_FILE(l->data))}) paths.emplace_back(path.get());
  }
  return paths;
}

}  // namespace

FileDrag::FileDrag(GtkWindow* window, WebKitWebView* view) : window_(window) {
  target_.reset(gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY));
  // The file list is read as soon as the drag enters, so enter and move carry the paths.
  gtk_drop_target_set_preload(target_, TRUE);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target_.get()),
                                             GTK_PHASE_CAPTURE);
  target_.connect("enter", G_CALLBACK(+[](GtkDropTarget*, double x, double y, FileDrag* self) {
                    self->emit("dorvi://drag-enter", self->files_at(self->dragged_paths(), x, y));
                    return GDK_ACTION_COPY;
                  }));
  target_.connect("motion", G_CALLBACK(+[](GtkDropTarget*, double x, double y, FileDrag* self) {
                    self->emit("dorvi://drag-over", self->files_at(self->dragged_paths(), x, y));
                    return GDK_ACTION_COPY;
                  }));
  target_.connect("leave", G_CALLBACK(+[](GtkDropTarget*, FileDrag* self) {
                    self->emit("dorvi://drag-leave", nullptr);
                  }));
  target_.connect("drop", G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double x, double y,
                                         FileDrag* self) -> gboolean {
                    self->emit("dorvi://drag-drop", self->files_at(paths_in(value), x, y));
                    return TRUE;  // taken by the shell; nothing reaches the page
                  }));
  gtk_widget_add_controller(GTK_WIDGET(window_), GTK_EVENT_CONTROLLER(target_.get()));
  follow(view);
}

void FileDrag::follow(WebKitWebView* view) {
  view_.reset(view);
  listeners_.clear();
  // Listeners belong to the document that registered them.
  view_.connect("load-changed",
                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, FileDrag* self) {
                  if (event == WEBKIT_LOAD_COMMITTED) self->listeners_.clear();
                }));
}

// The drop target lives as long as the window; the members take this object's handlers off
// it and off the view.
FileDrag::~FileDrag() = default;

std::expected<std::uint32_t, std::string> FileDrag::listen(std::string_view event,
                                                           std::uint32_t handler) {
  if (listeners_.size() >= kMaxListeners) return std::unexpected("too many event listeners");
  const std::uint32_t id = next_id_++;
  listeners_.push_back({id, std::string(event), handler});
  return id;
}

void FileDrag::unlisten(std::uint32_t id) {
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

std::vector<std::string> FileDrag::dragged_paths() const {
  return paths_in(target_ ? gtk_drop_target_get_value(target_) : nullptr);
}

nlohmann::json FileDrag::files_at(const std::vector<std::string>& paths, double x, double y) const {
  if (!view_) return nullptr;
  // From window coordinates to the web view's, in physical pixels as the page's
  // PhysicalPosition expects.
  double vx = x, vy = y;
  translate_point(GTK_WIDGET(window_), GTK_WIDGET(view_.get()), x, y, &vx, &vy);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_.get()));
  nlohmann::json list = nlohmann::json::array();
  // Paths are bytes; a name that is not UTF-8 is shown with replacement characters.
  for (const std::string& p : paths) list.push_back(base::lossy_utf8(p));
  return {{"paths", list}, {"position", {{"x", vx * scale}, {"y", vy * scale}}}};
}

void FileDrag::emit(std::string_view event, const nlohmann::json& payload) {
  if (!view_ || listeners_.empty()) return;
  for (const Listener& listener : listeners_) {
    if (listener.event != event) continue;
    const nlohmann::json message = {
        {"event", event}, {"id", listener.id}, {"handler", listener.handler}, {"payload", payload}};
    // The dispatcher is defined by the global script API before any page script runs and
    // cannot be replaced; it only calls callbacks the page registered with a granted listen.
    const std::string script =
        "window.__dorviEventDispatch&&window.__dorviEventDispatch(" +
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

}  // namespace dorvi::platform::gtk
