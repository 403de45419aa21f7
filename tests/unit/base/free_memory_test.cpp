#include "base/free_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace dorvi::base {
namespace {

// Resident pages of this process, in bytes. Unused where the test is skipped.
[[maybe_unused]] long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(FreeMemory, FreedBlocksInTheMiddleOfTheHeapGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep freed memory in quarantine";
#elif !defined(__GLIBC__)
  GTEST_SKIP() << "only the GNU C library's allocator is asked to release memory";
#else
  // 64 MiB in small blocks, below the size the allocator maps on its own, every one
  // touched; then all freed but the last, which keeps the heap from shrinking at its end, so
  // only a release of the pages in its middle gives the memory back.
  constexpr std::size_t kBlock = 4096, kBlocks = 16384;
  std::vector<char*> blocks;
  blocks.reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    auto* block = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    for (std::size_t at = 0; at < kBlock; at += 512) block[at] = 1;
    blocks.push_back(block);
  }
  for (std::size_t i = 0; i + 1 < kBlocks; ++i) std::free(blocks[i]);
  const long before = resident_bytes();
  release_free_memory();
  const long after = resident_bytes();
  std::free(blocks.back());
  EXPECT_GT(before - after, 32L << 20) << "resident before " << before << ", after " << after;
#endif
}

}  // namespace
}  // namespace dorvi::base
