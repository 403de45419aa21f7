/*
 * Reads a file whole into a string, and replaces a file through a temporary neighbour and a
 * rename, both handing failures back as text that names the path.
 */
#include "tools/release/release_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace dorvi::tools {

namespace fs = std::filesystem;

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  std::error_code ec;
  // On Linux a directory can be opened for reading, so the open check below would not catch it.
  if (fs::is_directory(path, ec))
    return std::unexpected("cannot read " + path.string() + ": it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string() + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad())
    return std::unexpected("cannot read " + path.string() + ": " + std::strerror(errno));
  return std::move(content).str();
}

std::expected<void, std::string> write_file_atomically(const fs::path& path,
                                                       std::string_view content) {
  fs::path temp = path;
  temp += ".tmp";
  {
    // The inner block closes the stream before the rename; trunc discards a leftover .tmp file.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("cannot write " + temp.string() + ": " + std::strerror(errno));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Pushes buffered bytes out now, so that a full disk shows up in the check below and not after
    // the rename.
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return std::unexpected("cannot write " + temp.string() + ": " + std::strerror(errno));
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected("cannot write " + path.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace dorvi::tools
