#include "platform/gtk/main_thread.h"

#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

namespace {

using Task = std::function<void()>;
using SourcePtr = base::CHandle<GSource, g_source_unref>;

bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

void invoke_on_main(Task task) {
  GMainContext* main = g_main_context_default();
  if (on_main_thread() && g_main_context_acquire(main)) {
    task();
    g_main_context_release(main);
    return;
  }
  // Not g_main_context_invoke: a thread without a context of its own may take the main
  // context whenever the main thread does not hold it (before the loop starts, after it
  // ends) and would then run the task itself, touching the windows from the wrong thread.
  SourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      +[](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      give_to_callback(std::make_unique<Task>(std::move(task))), destroy_payload<Task>);
  g_source_attach(source.get(), main);
}

}  // namespace dorvi::platform::gtk
