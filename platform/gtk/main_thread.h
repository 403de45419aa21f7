#pragma once

#include <functional>

namespace dorvi::platform::gtk {

// Runs `task` on the main thread (the process's first thread, which runs the GLib main
// loop); callable from any thread. On the main thread it runs at once. From another thread
// it waits for the main thread to iterate the loop, and runs there, never on the caller: not
// even before the loop starts or after it has ended, when the task is then never run. A task
// that ran is destroyed on the main thread, with everything it captured, so it may hold
// objects that must be released there.
void invoke_on_main(std::function<void()> task);

}  // namespace dorvi::platform::gtk
