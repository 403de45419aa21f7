/*
 * Checks how OpenGL renderer names are sorted into software rasterizers and graphics hardware.
 */
#include "platform/gl_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dorvi::platform {
namespace {

TEST(GlRenderer, SoftwareRasterizersAreToldFromGraphicsHardware) {
  // The word LLVM alone does not decide: the AMD name contains "LLVM 15.0.6" and still counts as
  // hardware. Case is ignored, and an empty name counts as software.
  const std::vector<std::pair<std::string, bool>> cases{
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"LLVMPIPE", true},
      {"", true},  // a driver that says nothing
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
      {"virgl", false},
  };
  for (const auto& [renderer, software] : cases) {
    EXPECT_EQ(is_software_gl_renderer(renderer), software) << renderer;
  }
}

}  // namespace
}  // namespace dorvi::platform
