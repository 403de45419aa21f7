#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dorvi::assets {

// The media type recognised from well-known file signatures or HTML markup at the start of
// `body`, or nothing when the bytes say nothing.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body);

// The media type of a path from the text after its last dot ("text/html" when unknown).
std::string_view content_type_for_extension(std::string_view path);

}  // namespace dorvi::assets
