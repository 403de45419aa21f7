#pragma once

#include <sys/types.h>

#include <chrono>

// The web engine's web process opens an EGL display even when it draws on the CPU, and
// aborts when it cannot ("Could not create default EGL display"): a GL driver or EGL vendor
// list that points nowhere, a broken driver install. The page then never shows. Where EGL
// cannot be initialised here, the web processes are pointed at Mesa's software EGL instead,
// which needs no GPU.

namespace dorvi::platform::gtk {

// Whether EGL initialises on its surfaceless platform, asked in a child process that is
// started before GTK and answered while GTK and the application start, so the start does
// not wait for the GL driver to load. Main thread.
class SoftwareEglCheck {
 public:
  // Forks the child. Before GTK starts, so that the child holds nothing of GTK's.
  static SoftwareEglCheck start();

  SoftwareEglCheck() = default;
  SoftwareEglCheck(SoftwareEglCheck&& other) noexcept;
  SoftwareEglCheck& operator=(SoftwareEglCheck&& other) noexcept;
  SoftwareEglCheck(const SoftwareEglCheck&) = delete;
  SoftwareEglCheck& operator=(const SoftwareEglCheck&) = delete;
  // A child never asked is ended and reaped.
  ~SoftwareEglCheck();

  // Waits for the child's answer (a few seconds at most: a hanging driver is given up) and,
  // when EGL cannot be initialised and Mesa's EGL is installed, sets the environment the
  // web processes inherit so that they use Mesa's software rasterizer and the engine's
  // drawing path without DMA-BUF and compositing. Before anything reads those settings:
  // GTK when it sets GL up, the engine before its first web view. The first call decides;
  // later ones do nothing. Returns whether this call changed anything.
  bool fall_back_if_needed();

 private:
  pid_t child_ = -1;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace dorvi::platform::gtk
