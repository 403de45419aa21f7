#pragma once

// The web engine's web process opens an EGL display even when it draws on the CPU, and
// aborts when it cannot ("Could not create default EGL display"): a GL driver or EGL vendor
// list that points nowhere, a broken driver install. The page then never shows. Where EGL
// cannot be initialised here, the web processes are pointed at Mesa's software EGL instead,
// which needs no GPU. Main thread, before GTK and the web engine start.

namespace dorvi::platform::gtk {

// Finds out whether EGL initialises on its surfaceless platform; when it does not and Mesa's
// EGL is installed, sets the environment the web processes inherit so that they use Mesa's
// software rasterizer and the engine's drawing path without DMA-BUF and compositing.
// Returns whether it changed anything.
bool fall_back_to_software_egl();

}  // namespace dorvi::platform::gtk
