#pragma once

// The page zoom steps of the View menu and Ctrl+plus / Ctrl+minus, the ones browsers use.
// Header-only and portable. Any thread.

#include <array>

namespace dorvi::platform {

inline constexpr std::array<double, 15> kZoomLevels{0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1, 1.25,
                                                    1.5, 1.75, 2.0,  2.5, 3.0, 4.0, 5.0};

// The next level above `current`, or the largest when there is none; a level set by other
// means (a remembered 1.2) moves to its neighbouring step.
constexpr double zoom_in(double current) {
  for (double level : kZoomLevels) {
    if (level > current + 1e-6) return level;
  }
  return kZoomLevels.back();
}

// The next level below `current`, or the smallest when there is none.
constexpr double zoom_out(double current) {
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
    if (*it < current - 1e-6) return *it;
  }
  return kZoomLevels.front();
}

}  // namespace dorvi::platform
