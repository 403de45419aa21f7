#pragma once

// Unpacks a verified update package (a gzip-compressed tar archive of one application
// bundle) into an existing, empty extraction directory.
//
// Runs on the installing thread (the update checks); blocking file-system work.
//
// Security invariant: nothing is created or written outside `destination`. Entries with an
// absolute path or a ".." component, links whose target leaves the directory, entries that
// would be written through a symbolic link, entries outside the package's one top-level
// folder, and device, FIFO and socket entries all fail the whole extraction. Nothing
// unpacked is writable by group or others, and the extraction directory takes its mode
// from the top-level folder's own entry alone. On failure the caller removes `destination`; this
// function never writes anywhere else, so that removal leaves nothing behind.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>

#include "updates/install/install_error.h"

namespace dorvi::updates::install {

// `destination` must be an existing directory; it is canonicalised before use.
std::expected<void, InstallError> extract_package(std::span<const std::byte> package,
                                                  const std::filesystem::path& destination);

}  // namespace dorvi::updates::install
