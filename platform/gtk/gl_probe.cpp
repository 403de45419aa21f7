#include "platform/gtk/gl_probe.h"

#include <epoxy/gl.h>
#include <glib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/gl_renderer.h"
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

// The name of the renderer GTK's GL would draw with on `display`, or nothing when GTK has no
// GL there.
std::optional<std::string> gl_renderer_name(GdkDisplay* display) {
  GError* raw = nullptr;
  GObjectPtr<GdkGLContext> context(gdk_display_create_gl_context(display, &raw));
  if (context && gdk_gl_context_realize(context.get(), &raw)) {
    gdk_gl_context_make_current(context.get());
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::optional<std::string> renderer;
    if (name) renderer = name;
    gdk_gl_context_clear_current();
    return renderer;
  }
  GErrorPtr error(raw);  // why GL is not there does not matter here
  return std::nullopt;
}

}  // namespace

void choose_renderer(GdkDisplay* display) {
  if (g_getenv("GSK_RENDERER") && g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) return;
  if (display && has_render_node()) {
    const std::optional<std::string> renderer = gl_renderer_name(display);
    if (renderer && !is_software_gl_renderer(*renderer)) return;  // the toolkits' own choice
  }
  // Measured without a GPU: the cairo renderer for the window's own widgets and the web
  // view without accelerated compositing together take about a third off the memory of the
  // whole process tree and start the page sooner.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
}

}  // namespace dorvi::platform::gtk
