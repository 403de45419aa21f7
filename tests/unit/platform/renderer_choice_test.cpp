/*
 * Checks how choose_drawing turns facts about a machine's graphics into a way of drawing and two
 * flags about a remembered failure. The facts are written by hand, not read from the machine that
 * runs the test. A helper builds a machine with a render node, single facts are then changed, and
 * a table pairs the results with the expected choice.
 */
#include "platform/renderer_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dorvi::platform {
namespace {

// The version is part of the identity, and a remembered failure counts while the whole string
// matches. A failure stored with Mesa 23.0 therefore does not hold back the same GPU under 24.2.8:
// the GPU is tried again and the old entry is to be forgotten.
constexpr const char* kIntel = "Intel|Mesa Intel(R) UHD Graphics 620|4.6 Mesa 24.2.8";
constexpr const char* kNvidia = "NVIDIA Corporation|NVIDIA GeForce GTX 1650|4.6.0 NVIDIA 550.54";

// Always gives gl_renderer a value, so the case without GL has to reset it afterwards. The kernel
// module flag and the remembered failure keep their defaults.
GraphicsFacts gpu(const char* renderer, const char* vendor, const char* identity) {
  GraphicsFacts facts;
  facts.has_render_node = true;
  facts.gl_renderer = renderer;
  facts.gl_vendor = vendor;
  facts.driver_identity = identity;
  return facts;
}

TEST(RendererChoice, FollowsWhatTheMachineHasAndWhatFailedBefore) {
  struct Case {
    const char* what;
    GraphicsFacts facts;
    Drawing drawing;
    bool remembered;
    bool forget;
  };
  GraphicsFacts no_node = gpu("Mesa Intel(R) UHD Graphics 620", "Intel", kIntel);
  no_node.has_render_node = false;
  GraphicsFacts no_gl = gpu("", "", "");
  no_gl.gl_renderer.reset();
  GraphicsFacts nvidia_module = gpu("NVIDIA GeForce GTX 1650/PCIe/SSE2", "", kNvidia);
  nvidia_module.nvidia_driver = true;
  GraphicsFacts failed_here = gpu("Mesa Intel(R) UHD Graphics 620", "Intel", kIntel);
  failed_here.remembered_failure = kIntel;
  GraphicsFacts failed_with_old_driver = gpu("Mesa Intel(R) UHD Graphics 620", "Intel", kIntel);
  failed_with_old_driver.remembered_failure = "Intel|Mesa Intel(R) UHD Graphics 620|4.6 Mesa 23.0";
  GraphicsFacts nouveau = gpu("NV117", "Mesa", "Mesa|NV117|4.3 Mesa 24.2.8");

  const std::vector<Case> cases{
      {"a GPU", gpu("Mesa Intel(R) UHD Graphics 620", "Intel", kIntel), Drawing::gpu, false, false},
      {"no render node", no_node, Drawing::cpu, false, false},
      {"no GL at all", no_gl, Drawing::cpu, false, false},
      {"a software rasterizer", gpu("llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", "m"), Drawing::cpu,
       false, false},
      {"NVIDIA's driver by its GL vendor",
       gpu("NVIDIA GeForce GTX 1650/PCIe/SSE2", "NVIDIA Corporation", kNvidia),
       Drawing::gpu_without_dmabuf, false, false},
      {"NVIDIA's driver by its kernel module", nvidia_module, Drawing::gpu_without_dmabuf, false,
       false},
      {"NVIDIA hardware on the free driver", nouveau, Drawing::gpu, false, false},
      {"the GPU path failed with this driver", failed_here, Drawing::cpu, true, false},
      {"it failed with an earlier driver", failed_with_old_driver, Drawing::gpu, false, true},
  };
  for (const Case& c : cases) {
    const RendererChoice choice = choose_drawing(c.facts);
    EXPECT_EQ(choice.drawing, c.drawing) << c.what;
    EXPECT_EQ(choice.remembered, c.remembered) << c.what;
    EXPECT_EQ(choice.forget_remembered, c.forget) << c.what;
  }
}

}  // namespace
}  // namespace dorvi::platform
