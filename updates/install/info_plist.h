#pragma once

// Just enough of the XML property-list format to read one string of a bundle's Info.plist.
// macOS only: compiled on every platform so that its tests run on Linux.

#include <optional>
#include <string>
#include <string_view>

namespace dorvi::updates::install {

// The string value of `key` in the top-level dictionary of an XML property list, with XML
// character references and the five predefined entities decoded. Nothing when the document
// is not an XML property list, the key is absent or its value is not a string.
std::optional<std::string> plist_top_level_string(std::string_view xml, std::string_view key);

}  // namespace dorvi::updates::install
