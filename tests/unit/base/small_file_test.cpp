#include "base/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
