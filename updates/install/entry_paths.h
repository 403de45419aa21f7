#pragma once

// Path rules that keep every entry of an update package inside the extraction directory.
//
// Security invariant: nothing an archive says can make the installer create, write or link
// anything outside the extraction directory. Entry paths are taken apart into components
// here and refused when absolute or when any component is "..", so a target path is only
// ever built from plain names below the extraction directory.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::updates::install {

using PathComponents = std::vector<std::string>;

// The components of an archive entry path below the package's top-level bundle directory:
// empty and "." components are left out and the first remaining one (the bundle's own name)
// is dropped. An empty result means the entry is the top-level directory itself (or a stray
// file beside it). Absolute paths and ".." components anywhere are refused with a reason.
std::expected<PathComponents, std::string> bundle_relative_components(std::string_view entry_path);

// The first component of an entry path (empty and "." components left out): the name of
// the package's top-level folder. Empty for a path without components.
std::string top_level_name(std::string_view entry_path);

// Joins components onto a directory.
std::filesystem::path join_components(const std::filesystem::path& root,
                                      const PathComponents& components);

// True when a symbolic link at `link` (components below the root) whose text is `target`
// points, read as plain text, to a place at or below the root: not absolute, and no ".."
// climbs above the root.
bool symlink_text_stays_inside(const PathComponents& link, std::string_view target);

// True when some directory on the way to `components` (every component but the last) is a
// symbolic link on disk, so that writing the entry would write through a link.
bool path_passes_through_symlink(const std::filesystem::path& root,
                                 const PathComponents& components);

// Follows the symbolic link at `link` below `root` the way the kernel would, through the
// links already on disk, and answers whether it ends at or below the root. Absolute link
// texts, climbing above the root and link loops count as leaving it.
bool symlink_resolves_inside(const std::filesystem::path& root, const PathComponents& link);

// Walks the tree under `root` and returns the root-relative path of the first symbolic link
// that does not resolve inside it. Links are checked after the whole package is unpacked,
// because a later entry can change what an earlier link resolves through.
std::optional<std::string> find_link_leaving_root(const std::filesystem::path& root);

}  // namespace dorvi::updates::install
