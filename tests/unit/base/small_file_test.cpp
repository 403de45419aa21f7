#include "base/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dorvi::base {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

TEST(SmallFile, ReadsASmallRegularFileWhole) {
  TempDir dir;
  write_file(dir / "state.ini", "[window]\nwidth=1400\n");
  EXPECT_EQ(read_small_regular_file(dir / "state.ini", 4096), "[window]\nwidth=1400\n");
  write_file(dir / "empty", "");
  EXPECT_EQ(read_small_regular_file(dir / "empty", 4096), "");
  write_file(dir / "exact", std::string(16, 'x'));
  EXPECT_EQ(read_small_regular_file(dir / "exact", 16), std::string(16, 'x'));
}

// The limit bounds what may be read, not what is set aside: a state file of a few bytes read
// under a generous limit (the root helper reads dpkg's files under hundreds of megabytes) costs
// a few bytes. A limit near the address space would not even fit in memory.
TEST(SmallFile, AGenerousLimitCostsOnlyTheFilesSize) {
  TempDir dir;
  write_file(dir / "state", "width=1400\n");
  for (std::size_t limit : {std::size_t{1} << 40, SIZE_MAX - 1, SIZE_MAX}) {
    auto text = read_small_regular_file(dir / "state", limit);
    ASSERT_TRUE(text) << limit << ": " << text.error();
    EXPECT_EQ(*text, "width=1400\n");
    EXPECT_LT(text->capacity(), std::size_t{1} << 20) << limit;
  }
}

// Whatever another process of the user's left under the name: an error at once, never a
// wait and never a huge read.
TEST(SmallFile, AnythingButASmallRegularFileIsRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  write_file(dir / "real", "ok");
  fs::create_symlink(dir / "real", dir / "link");
  write_file(dir / "big", std::string(4097, 'x'));
  fs::create_directory(dir / "folder");
  for (const char* name : {"fifo", "zero", "link", "big", "folder", "missing"}) {
    SCOPED_TRACE(name);
    auto text = read_small_regular_file(dir / name, 4096);
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().find((dir / name).string()), std::string::npos) << text.error();
  }
}

}  // namespace
}  // namespace dorvi::base
