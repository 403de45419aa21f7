#include "platform/gtk/renderer_choice.h"

#include <epoxy/gl.h>
#include <glib.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "base/small_file.h"
#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

namespace {

// Whether the system has a GPU render node at all. Without one GL can only be software, and
// the probe below, which loads the GL driver into the process, is not worth its time.
bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

struct GlIdentity {
  std::string renderer;
  std::string vendor;
  std::string version;
};

std::string gl_string(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? text : "";
}

// What GTK's GL on `display` says it is, or nothing when GTK has no GL there.
std::optional<GlIdentity> probe_gl(GdkDisplay* display) {
  GError* raw = nullptr;
  GObjectPtr<GdkGLContext> context(gdk_display_create_gl_context(display, &raw));
  if (context && gdk_gl_context_realize(context.get(), &raw)) {
    gdk_gl_context_make_current(context.get());
    GlIdentity identity{gl_string(GL_RENDERER), gl_string(GL_VENDOR), gl_string(GL_VERSION)};
    gdk_gl_context_clear_current();
    return identity;
  }
  GErrorPtr error(raw);  // why GL is not there does not matter here
  return std::nullopt;
}

constexpr std::size_t kMemoryMaxBytes = 4096;

#if !GTK_CHECK_VERSION(4, 16, 0)
// The first GPU render node, or empty.
std::string first_render_node() {
  std::error_code error;
  std::string first;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string path = entry.path().string();
    if (entry.path().filename().string().starts_with("renderD") && (first.empty() || path < first))
      first = path;
  }
  return first;
}
#endif

// Drawing on the CPU, the window's process needs no GL at all; but to tell its web processes
// which GPU they may use, the engine opens an EGL display there (the GL driver, and with
// Mesa's software rasterizer LLVM: some 25 MB the process keeps for its life), unless the
// render node is named and the DMA-BUF renderer, which draws with the GPU, is off. The
// node named is the machine's own, or none where it has none; the web processes still make
// their own EGL display, which they cannot start without.
//
// Newer GTK (4.16 on) sets GL up itself as it opens an X11 display, and the engine that comes
// with it takes a window process without GL, or these settings, as a reason to give up its
// hardware drawing path, whose web processes then fail to release their bus names as they
// end: there the window's process keeps the driver.
void keep_egl_out_of_the_window_process(bool overwrite) {
#if GTK_CHECK_VERSION(4, 16, 0)
  (void)overwrite;
#else
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", overwrite);
  const std::string node = first_render_node();
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", node.empty() ? "/dev/null" : node.c_str(), FALSE);
#endif
}

}  // namespace

DrawingSetUp set_up_drawing(GdkDisplay* display, const std::filesystem::path& memory_file,
                            bool test_gpu, const std::function<void()>& before_gl) {
  DrawingSetUp setup;
  setup.memory_file = memory_file;
  // The user's own choice of both: nothing to decide, nothing to watch.
  if (g_getenv("GSK_RENDERER") && g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) return setup;

  GraphicsFacts facts;
  facts.has_render_node = test_gpu || has_render_node();
  std::error_code error;
  facts.nvidia_driver = std::filesystem::exists("/proc/driver/nvidia/version", error);
  if (test_gpu) {
    facts.gl_renderer = "Test GPU";
    facts.driver_identity = "Test|Test GPU|1.0";
  } else if (display && facts.has_render_node) {
    if (before_gl) before_gl();
    if (const std::optional<GlIdentity> gl = probe_gl(display)) {
      facts.gl_renderer = gl->renderer;
      facts.gl_vendor = gl->vendor;
      facts.driver_identity = gl->vendor + "|" + gl->renderer + "|" + gl->version;
    }
  }
  if (auto kept = base::read_small_regular_file(memory_file, kMemoryMaxBytes)) {
    facts.remembered_failure = *kept;
  }

  const RendererChoice choice = choose_drawing(facts);
  if (choice.forget_remembered) std::filesystem::remove(memory_file, error);
  setup.drawing = choice.drawing;
  setup.remembered = choice.remembered;
  setup.driver_identity = facts.driver_identity;
  switch (choice.drawing) {
    case Drawing::gpu:
      break;  // the toolkits' own choice
    case Drawing::gpu_without_dmabuf:
      g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
      break;
    case Drawing::cpu:
      g_setenv("GSK_RENDERER", "cairo", FALSE);
      g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
      keep_egl_out_of_the_window_process(false);
      break;
  }
  if (choice.remembered) {
    std::cerr << "The pages are drawn without the GPU: they did not show with it on this "
                 "machine before"
              << std::endl;
  }
  return setup;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
  if (const char* was = g_getenv(name)) before_ = was;
  g_setenv(name, value.c_str(), TRUE);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (before_) {
    g_setenv(name_.c_str(), before_->c_str(), TRUE);
  } else {
    g_unsetenv(name_.c_str());
  }
}

std::optional<ScopedEnvironment> keep_gl_out_of_gtk(bool test_gpu) {
#if GTK_CHECK_VERSION(4, 16, 0)
  // Newer GTK sets GL up only when it is first asked for, and the web engine takes a GTK
  // without GL as a reason to give up hardware acceleration altogether: nothing to do here.
  (void)test_gpu;
  return std::nullopt;
#else
  if (test_gpu || has_render_node()) return std::nullopt;
  const char* renderer = g_getenv("GSK_RENDERER");
  if (renderer && !g_str_equal(renderer, "cairo")) return std::nullopt;
  const char* set = g_getenv("GDK_DEBUG");
  const std::string value = set && *set ? std::string(set) + ",gl-disable" : "gl-disable";
  return std::optional<ScopedEnvironment>(std::in_place, "GDK_DEBUG", value);
#endif
}

bool remember_gpu_failure(const DrawingSetUp& setup) {
  return base::write_small_file_atomically(setup.memory_file, setup.driver_identity).has_value();
}

void draw_on_cpu_from_now_on() {
  g_setenv("GSK_RENDERER", "cairo", TRUE);
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
  keep_egl_out_of_the_window_process(true);
}

}  // namespace dorvi::platform::gtk
