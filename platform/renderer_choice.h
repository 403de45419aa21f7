#pragma once

// How the window and its pages are drawn on this machine: with the GPU, with the GPU but
// without handing the pages' frames over as DMA-BUF, or on the CPU. Decided from what the
// machine has, what GL says it is, and whether the GPU path already failed to show a page
// with the same driver. Header-only and portable, so the rules are tested everywhere. Any
// thread.

#include <optional>
#include <string>

#include "platform/gl_renderer.h"

namespace dorvi::platform {

enum class Drawing {
  gpu,
  // NVIDIA's proprietary driver shows a blank or black page with the engine's DMA-BUF
  // renderer; drawing through GL without it works there.
  gpu_without_dmabuf,
  // GTK's cairo renderer and the engine without accelerated compositing.
  cpu,
};

struct GraphicsFacts {
  bool has_render_node = false;
  // What GTK's GL reports (GL_RENDERER), when GL could be made at all.
  std::optional<std::string> gl_renderer;
  std::string gl_vendor;
  // The proprietary NVIDIA kernel driver is loaded (/proc/driver/nvidia/version exists).
  bool nvidia_driver = false;
  // What names the driver and its version (vendor, renderer and version strings of GL):
  // a changed driver gets its chance with the GPU again.
  std::string driver_identity;
  // The driver identity kept when a page did not show with the GPU path, if any.
  std::optional<std::string> remembered_failure;
};

struct RendererChoice {
  Drawing drawing = Drawing::cpu;
  // The GPU path failed with this very driver before: no new attempt.
  bool remembered = false;
  // A failure was remembered for another driver: that memory is stale and goes.
  bool forget_remembered = false;
};

inline RendererChoice choose_drawing(const GraphicsFacts& facts) {
  RendererChoice choice;
  if (facts.remembered_failure) {
    if (*facts.remembered_failure == facts.driver_identity) {
      choice.remembered = true;
      return choice;  // on the CPU
    }
    choice.forget_remembered = true;
  }
  // Without a render node GL can only be software; a software rasterizer costs more than
  // the CPU paths do. Measured without a GPU: those take about a third off the memory of the
  // whole process tree and start the page sooner.
  if (!facts.has_render_node || !facts.gl_renderer || is_software_gl_renderer(*facts.gl_renderer))
    return choice;
  const bool nvidia =
      facts.nvidia_driver || facts.gl_vendor.find("NVIDIA Corporation") != std::string::npos;
  choice.drawing = nvidia ? Drawing::gpu_without_dmabuf : Drawing::gpu;
  return choice;
}

}  // namespace dorvi::platform
