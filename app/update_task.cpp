#include "app/update_task.h"

#include "shell/runtime.h"

namespace dorvi::app {

void start_update_task(shell::AppHandle handle) {
  shell::Runtime::instance().spawn([handle] {
    // The check, the question and the installation join here; until then a pass does
    // nothing, and nothing is shown or written.
    (void)handle;
  });
}

}  // namespace dorvi::app
