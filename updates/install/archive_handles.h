#pragma once

// Owners of libarchive handles. A reader or a disk writer is freed (and, for the writer,
// its deferred directory permissions and times applied) when its owner goes out of scope.

#include <archive.h>

#include <memory>

#include "base/c_deleter.h"

namespace dorvi::updates::install {

using ArchiveReader = base::CHandle<archive, archive_read_free>;
using ArchiveDiskWriter = base::CHandle<archive, archive_write_free>;

}  // namespace dorvi::updates::install
