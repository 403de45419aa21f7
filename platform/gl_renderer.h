#pragma once

// Whether an OpenGL renderer, by the name its driver gives it (GL_RENDERER), draws on the
// CPU: Mesa's llvmpipe, softpipe and swrast, and other software rasterizers. Drawing the
// window and its pages through such a GL costs more than GTK's cairo renderer and the web
// engine's non-composited mode do. Header-only and portable. Any thread.

#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace dorvi::platform {

inline bool is_software_gl_renderer(std::string_view renderer) {
  std::string lower;
  for (char c : renderer) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::array<std::string_view, 4> kSoftware{"llvmpipe", "softpipe", "swrast", "software"};
  for (std::string_view name : kSoftware) {
    if (lower.find(name) != std::string::npos) return true;
  }
  // A driver that does not say what it is gets the choice that is cheap everywhere.
  return lower.empty();
}

}  // namespace dorvi::platform
