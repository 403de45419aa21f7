#pragma once

// The brand's colours where the native side paints them: the window behind the page and the
// "page stopped" screen, in light and dark. The page folder (src/) writes the same colours in
// its own files, whose text is fixed; a unit test keeps the two in step.

#include <string_view>

namespace dorvi::platform::brand {

inline constexpr std::string_view kBackgroundLight = "#FEFBF6";  // warm white
inline constexpr std::string_view kBackgroundDark = "#1F1E1C";
inline constexpr std::string_view kTextLight = "#2B2A28";  // on the light background
inline constexpr std::string_view kTextDark = kBackgroundLight;
inline constexpr std::string_view kMutedLight = "#6B675F";  // secondary text
inline constexpr std::string_view kMutedDark = "#A8A398";
inline constexpr std::string_view kGold = "#C6A146";  // buttons and highlights
inline constexpr std::string_view kOnGold = kBackgroundDark;

}  // namespace dorvi::platform::brand
