/*
 * Maps a whole regular file read-only and ties the mapping's life to one object. open() gets a
 * descriptor, leaves the checks and the mapping to map(), then closes the descriptor. A null data
 * pointer means there is nothing to unmap, as for an empty file or a moved-from object.
 */
#include "updates/verification/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace dorvi::updates {

std::expected<MappedFile, std::string> MappedFile::map(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  // mmap refuses a length of zero, so an empty file becomes a null pointer with size 0.
  if (st.st_size == 0) return MappedFile(nullptr, 0);
  void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::unexpected(std::string(std::strerror(errno)));
  return MappedFile(data, static_cast<std::size_t>(st.st_size));
}

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here; with it, map() gets to
  // reject the file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(path.string() + ": " + std::strerror(errno));
  auto mapped = map(fd);
  ::close(fd);  // the mapping keeps the file
  if (!mapped) return std::unexpected(path.string() + ": " + mapped.error());
  return mapped;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // On self-assignment, unmapping first would destroy the mapping that is to be kept.
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace dorvi::updates
