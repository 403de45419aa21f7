#pragma once

// File and text helpers of dorvi-release. Errors are the messages the tool prints.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace dorvi::tools {

// The whole file. The error names the path and the operating system's reason.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Writes `content` beside `path` and renames it over `path`, so a reader never sees half
// a file and a failed write leaves the previous file as it was.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content);

}  // namespace dorvi::tools
