// Folder watches with GIO's file monitor (inotify on Linux).
#include "platform/folder_watch.h"

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform {

namespace {

using gtk::GObjectPtr;

// Gathers a burst of changes into one call: on_change() restarts a one-shot timer, and on_quiet()
// calls back when it runs out. With a settle time of 200 ms, changes at 0, 100 and 250 ms give one
// call at about 450 ms.
class GioFolderWatch final : public FolderWatch {
 public:
  GioFolderWatch(GObjectPtr<GFileMonitor> monitor, std::optional<std::string> only_name,
                 std::chrono::milliseconds settle, std::function<void()> changed)
      : monitor_(std::move(monitor)),
        only_name_(std::move(only_name)),
        settle_(settle),
        changed_(std::move(changed)) {
    // The handler's data is this object, which disconnects it before it goes away.
    handler_ =
        g_signal_connect(monitor_.get(), "changed", G_CALLBACK(&GioFolderWatch::on_change), this);
  }

  ~GioFolderWatch() override {
    // The handler and the timer both hold a bare pointer to this object, so neither may outlive
    // it. A change still waiting for its quiet time is dropped without a call.
    g_signal_handler_disconnect(monitor_.get(), handler_);
    g_file_monitor_cancel(monitor_.get());
    if (timer_) g_source_remove(timer_);
  }

  GioFolderWatch(const GioFolderWatch&) = delete;
  GioFolderWatch& operator=(const GioFolderWatch&) = delete;

 private:
  bool counts(GFile* file, GFile* other) const {
    if (!only_name_) return true;
    // A rename within the folder has the old name in `file` and the new one in `other`: when
    // "a.tmp" becomes "a.json", a watch for "a.json" matches on the second. Other events may come
    // without `other`.
    for (GFile* f : {file, other}) {
      if (!f) continue;
      if (gtk::take_string(g_file_get_basename(f)) == *only_name_) return true;
    }
    return false;
  }

  static void on_change(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent,
                        gpointer data) {
    auto* self = static_cast<GioFolderWatch*>(data);
    if (!self->counts(file, other)) return;
    // Every further change starts the quiet time again.
    if (self->timer_) g_source_remove(self->timer_);
    self->timer_ =
        g_timeout_add(static_cast<guint>(self->settle_.count()), &GioFolderWatch::on_quiet, self);
  }

  static gboolean on_quiet(gpointer data) {
    auto* self = static_cast<GioFolderWatch*>(data);
    // Cleared before the call because this source ends on return: a stale id would make the
    // destructor or the next on_change() remove a source that is gone.
    self->timer_ = 0;
    // A copy: the call may destroy this watch.
    auto changed = self->changed_;
    changed();
    return G_SOURCE_REMOVE;
  }

  GObjectPtr<GFileMonitor> monitor_;
  std::optional<std::string> only_name_;
  std::chrono::milliseconds settle_;
  std::function<void()> changed_;
  gulong handler_ = 0;
  guint timer_ = 0;
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder(const std::string& folder,
                                          std::optional<std::string> only_name,
                                          std::chrono::milliseconds settle,
                                          std::function<void()> changed) {
  GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
  GError* error = nullptr;
  GObjectPtr<GFileMonitor> monitor(
      g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
  gtk::GErrorPtr owned_error(error);
  // Null tells the caller that the folder cannot be watched; the class needs a real monitor, as
  // its constructor connects to it at once.
  if (!monitor) return nullptr;
  return std::make_unique<GioFolderWatch>(std::move(monitor), std::move(only_name), settle,
                                          std::move(changed));
}

}  // namespace dorvi::platform
