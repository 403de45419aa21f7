#pragma once

// Owners of libarchive handles. A reader or a disk writer is freed (and, for the writer,
// its deferred directory permissions and times applied) when its owner goes out of scope.

#include <archive.h>

#include <memory>

namespace dorvi::updates::install {

struct ArchiveReadFree {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
struct ArchiveWriteFree {
  void operator()(archive* a) const noexcept { archive_write_free(a); }
};

using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;
using ArchiveDiskWriter = std::unique_ptr<archive, ArchiveWriteFree>;

}  // namespace dorvi::updates::install
