#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dorvi::downloads {

// The name used when a path offers none.
inline constexpr std::string_view fallback_file_name = "download";

// The last component of the path as text, or nothing when the path is empty, a root, or
// ends in "..". A trailing slash or "." does not count as a component, so "a/b/" and
// "a/b/." both end in "b".
std::optional<std::string> last_component_text(const std::filesystem::path& path);

// A file name split at its last dot. The extension keeps its dot: "archive.tar.gz" is
// "archive.tar" + ".gz", ".env" is "" + ".env", "notes." is "notes" + ".", "README" is
// "README" + "".
struct SplitName {
  std::string stem;
  std::string extension;
};
SplitName split_at_last_dot(const std::string& name);

}  // namespace dorvi::downloads
