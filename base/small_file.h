#pragma once

// Reading a small file that lies in the user's own folders (state, settings), where any
// process of the user's may have left something else under the same name: a named pipe
// that would block a plain open() for ever, a link to /dev/zero, a huge file. Any thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace dorvi::base {

// The whole content of `path` when it is a regular file (not reached through a final
// symbolic link) of at most `max_bytes`; otherwise an error naming why. Never blocks on a
// FIFO or device.
std::expected<std::string, std::string> read_small_regular_file(const std::filesystem::path& path,
                                                                std::size_t max_bytes);

}  // namespace dorvi::base
