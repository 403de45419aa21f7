#pragma once

// How much the update server may send and for how long, in one place: the app holds the
// manifest and the package in memory, so an answer without an end (a chunked body that never
// stops, a Content-Length of terabytes) must end the transfer rather than fill the memory.
// README's operator section states the package limit; keep the two in step.

#include <chrono>
#include <cstdint>

namespace dorvi::updates {

// A manifest is a few kilobytes of JSON; a megabyte leaves room for long release notes.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;

// Today's packages are about 1 MB. The limit leaves ample room to grow while keeping the
// memory a hostile server can claim well bounded (the buffer is at most this large).
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{32} << 20;

// The whole of one request, redirects included. The low-speed guard of the HTTP client
// (less than a byte a second for two minutes) stays under these.
inline constexpr std::chrono::milliseconds kCheckTimeLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kDownloadTimeLimit = std::chrono::minutes(15);

}  // namespace dorvi::updates
