#include "platform/gtk/egl_fallback.h"

#include <epoxy/egl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace dorvi::platform::gtk {

namespace {

// Whether an EGL display on Mesa's surfaceless platform, the one the web process takes
// without a GPU, can be initialised. Leaves nothing initialised behind.
bool egl_initialises() {
  if (!epoxy_has_egl()) return false;
  // Without the platform extensions no vendor library answered at all (a vendor list that
  // points nowhere). A driver without the surfaceless platform is left to the engine.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return false;
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return true;
  EGLDisplay display =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  const bool initialised = eglInitialize(display, &major, &minor) == EGL_TRUE;
  if (initialised) eglTerminate(display);
  return initialised;
}

// Mesa's EGL vendor file for the GL vendor library, where the system has one.
std::optional<std::string> mesa_egl_vendor() {
  for (const char* folder : {"/etc/glvnd/egl_vendor.d", "/usr/share/glvnd/egl_vendor.d"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.find("mesa") != std::string::npos && name.ends_with(".json")) {
        return entry.path().string();
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// egl_initialises() is asked in a child process: initialising EGL loads the GL driver, and
// with Mesa's software rasterizer that is LLVM, some tens of megabytes this process would
// keep for its whole life without ever drawing with it. A driver that crashes or hangs
// there takes only the child with it. The child touches nothing of this process's state but
// EGL, and ends with _exit.
SoftwareEglCheck SoftwareEglCheck::start() {
  SoftwareEglCheck check;
  // A probe that hangs is given up: the start must not wait on a driver.
  constexpr auto kPatience = std::chrono::seconds(3);
  check.deadline_ = std::chrono::steady_clock::now() + kPatience;
  check.child_ = fork();
  if (check.child_ == 0) _exit(egl_initialises() ? 0 : 1);
  return check;
}

SoftwareEglCheck::SoftwareEglCheck(SoftwareEglCheck&& other) noexcept
    : child_(std::exchange(other.child_, -1)), deadline_(other.deadline_) {}

SoftwareEglCheck& SoftwareEglCheck::operator=(SoftwareEglCheck&& other) noexcept {
  if (this != &other) {
    SoftwareEglCheck ended(std::move(*this));
    child_ = std::exchange(other.child_, -1);
    deadline_ = other.deadline_;
  }
  return *this;
}

SoftwareEglCheck::~SoftwareEglCheck() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool SoftwareEglCheck::fall_back_if_needed() {
  if (child_ <= 0) return false;  // asked before, or the child could not be started
  const pid_t child = std::exchange(child_, -1);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline_) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A driver that crashed in the probe would crash the engine's processes as well.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  const std::optional<std::string> vendor = mesa_egl_vendor();
  if (!vendor) return false;
  // Inherited by every process the engine starts from now on. Mesa then finds its own
  // drivers where it was built to look, and draws on the CPU.
  g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", vendor->c_str(), TRUE);
  g_unsetenv("LIBGL_DRIVERS_PATH");
  g_unsetenv("GBM_BACKENDS_PATH");
  g_setenv("LIBGL_ALWAYS_SOFTWARE", "1", TRUE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
  g_setenv("GSK_RENDERER", "cairo", TRUE);
  std::cerr << "EGL cannot be initialised here; the pages are drawn with Mesa's software EGL"
            << std::endl;
  return true;
}

}  // namespace dorvi::platform::gtk
