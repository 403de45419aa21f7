#pragma once

// Chooses how the window and its pages are drawn on this machine (see
// platform/renderer_choice.h for the rules) and puts the choice into effect, and keeps the
// memory of a GPU path that did not show a page. Main thread.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/renderer_choice.h"

namespace dorvi::platform::gtk {

struct DrawingSetUp {
  Drawing drawing = Drawing::cpu;
  // The choice came from the memory of an earlier failure.
  bool remembered = false;
  std::string driver_identity;
  // Where a failure of the GPU path is kept for this machine.
  std::filesystem::path memory_file;
};

// Looks at the machine (a GPU render node, what GTK's GL reports, NVIDIA's kernel driver)
// and at `memory_file`, and sets the toolkits' renderer settings accordingly. A setting of
// the user's own (GSK_RENDERER, WEBKIT_DISABLE_COMPOSITING_MODE) wins over the choice.
//
// The settings are environment variables that GTK reads when it makes a window's renderer
// and the web engine reads when it starts its first view and each web process; so this runs
// after the display is open (the probe needs it) and before any window or web view exists,
// on the main thread, while the only other threads are GLib's own, which read none of them.
//
// `test_gpu` (test builds only) stands for a GPU where the machine has none, so that the
// GPU path and its failure can be tested here. `before_gl` is called once GL is about to be
// set up in this process to ask the driver who it is (only where there is a render node),
// for settings that GL must see first.
DrawingSetUp set_up_drawing(GdkDisplay* display, const std::filesystem::path& memory_file,
                            bool test_gpu, const std::function<void()>& before_gl = {});

// Undoes a change to one environment variable when it goes. Main thread.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// Before gtk_init, on a machine without a GPU render node: GTK 4.8 to 4.14 set up GL (the
// GL driver, and with Mesa's software rasterizer LLVM) as they open the display, in a
// process that then draws with cairo and never uses it. Tells GTK not to, unless the user
// chose a GTK renderer or `test_gpu` stands in a GPU. The setting is GTK's own debug
// variable, read once at start; the result undoes it once GTK is up, so no process started
// later (a browser the app opens) inherits it.
std::optional<ScopedEnvironment> keep_gl_out_of_gtk(bool test_gpu);

// Keeps for this machine that the GPU path did not show a page with this driver; the next
// start draws on the CPU until the driver changes. False when it could not be kept.
bool remember_gpu_failure(const DrawingSetUp& setup);

// The environment of a start that draws on the CPU: for starting again after the GPU path
// failed, in this process, before anything else reads it.
void draw_on_cpu_from_now_on();

}  // namespace dorvi::platform::gtk
