// Whole-file reads and writes for tests. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dorvi::test_support {

// The file's bytes; empty when it is missing or cannot be read, which tests of absent
// files rely on.
std::string read_file(const std::filesystem::path& path);

// Writes `content` as the whole file, making the folders above it first, and gives it
// `mode`. Throws std::runtime_error when the file cannot be written, so a test never goes
// on with a fixture that is not there.
void write_file(const std::filesystem::path& path, std::string_view content,
                std::filesystem::perms mode = std::filesystem::perms(0644));

}  // namespace dorvi::test_support
