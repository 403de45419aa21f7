#pragma once

// A read-only mapping of a whole file, unmapped (and its descriptor closed) when the owner
// goes out of scope. Large packages are verified and unpacked from a mapping, so their
// pages belong to the kernel's page cache and can be dropped again, instead of being copied
// into the heap.
//
// Any thread; the mapping is immutable once made.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace dorvi::updates {

class MappedFile {
 public:
  // Maps the regular file open at `fd` (which stays the caller's). An empty file maps to
  // an empty span.
  static std::expected<MappedFile, std::string> map(int fd);
  static std::expected<MappedFile, std::string> open(const std::filesystem::path& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace dorvi::updates
