#pragma once

// Reading and writing a small file that lies in the user's own folders (state, settings), where any
// process of the user's may have left something else under the same name: a named pipe
// that would block a plain open() for ever, a link to /dev/zero, a huge file. Any thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace dorvi::base {

// The whole content of `path` when it is a regular file (not reached through a final
// symbolic link) of at most `max_bytes`; otherwise an error naming why. Never blocks on a
// FIFO or device.
std::expected<std::string, std::string> read_small_regular_file(const std::filesystem::path& path,
                                                                std::size_t max_bytes);

// Makes `content` the whole of the state file `path`: written to a new private file (mode
// 0600) beside it, synced, then renamed over `path`, so a reader finds the old content or
// the new, never half of either, and whatever lay under the name (a link, a pipe) is
// replaced rather than followed. The folders above are made first. The error names the
// step that failed.
std::expected<void, std::string> write_small_file_atomically(const std::filesystem::path& path,
                                                             std::string_view content);

}  // namespace dorvi::base
