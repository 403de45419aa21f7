#include "base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace dorvi::base {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string error_text(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

std::expected<std::string, std::string> read_small_regular_file(const std::filesystem::path& path,
                                                                std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(error_text("cannot open " + path.string(), errno));
  struct stat st{};
  if (::fstat(file.fd, &st) != 0) {
    return std::unexpected(error_text("cannot read " + path.string(), errno));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(path.string() + " is not a regular file");
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return std::unexpected(path.string() + " is larger than " + std::to_string(max_bytes) +
                           " bytes");
  }
  // The buffer follows the file's size, not the limit: a generous limit must not cost its
  // whole amount for every small file. One byte more than the file shows whether it grew
  // since fstat, in which case the buffer grows with it, never past the limit and one byte.
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t most = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
  std::string text(size + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > max_bytes) break;  // already one byte past the limit
      text.resize(std::min(most, text.size() + std::max<std::size_t>(text.size(), 4096)));
    }
    const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(error_text("cannot read " + path.string(), errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The file may have grown between fstat and the read.
  if (got > max_bytes) {
    return std::unexpected(path.string() + " is larger than " + std::to_string(max_bytes) +
                           " bytes");
  }
  text.resize(got);
  return text;
}

std::expected<void, std::string> write_small_file_atomically(const std::filesystem::path& path,
                                                             std::string_view content) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(error_text("cannot create the state folder", error.value()));

  // Built by appending: GCC 12 warns falsely (-Wrestrict) about "." + std::string&&.
  std::string name = ".";
  name += path.filename().string();
  name += ".XXXXXX";
  std::string temp = (path.parent_path() / name).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_text("cannot create the state file", errno));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const int saved_errno = errno;
  const bool ok = written == content.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(error_text("cannot write the state file", saved_errno));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int rename_errno = errno;
    ::unlink(temp.c_str());
    return std::unexpected(error_text("cannot replace the state file", rename_errno));
  }
  return {};
}

}  // namespace dorvi::base
