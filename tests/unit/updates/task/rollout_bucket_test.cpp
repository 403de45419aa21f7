// The install's rollout bucket in its state file: kept across loads, and replaced, never
// waited on or trusted, when what lies under its name is not a bucket.
#include "updates/task/rollout_bucket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dorvi::updates::task {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(RolloutBucket, ParsesOnlyABucketNumber) {
  struct Case {
    const char* text;
    std::optional<int> bucket;
  };
  for (const auto& c :
       {Case{"0", 0}, Case{"42\n", 42}, Case{"99", 99}, Case{"100", {}}, Case{"-1", {}},
        Case{"+5", {}}, Case{" 7", {}}, Case{"7 ", {}}, Case{"", {}}, Case{"\n", {}},
        Case{"9\n\n", {}}, Case{"1e1", {}}, Case{"ab", {}}}) {
    EXPECT_EQ(parse_rollout_bucket(c.text), c.bucket) << '"' << c.text << '"';
  }
  EXPECT_EQ(parse_rollout_bucket(format_rollout_bucket(7)), 7);
}

TEST(RolloutBucket, DrawsEvenlyFrom0To99) {
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const auto bucket = draw_rollout_bucket();
    ASSERT_TRUE(bucket);
    ASSERT_GE(*bucket, 0);
    ASSERT_LT(*bucket, 100);
    seen.insert(*bucket);
  }
  // 2000 fair draws miss one of 100 buckets with a chance of about 1e-7.
  EXPECT_EQ(seen.size(), 100u);
}

// Checks that `file` now keeps `bucket` as a private regular file.
void expect_kept(const fs::path& file, int bucket) {
  struct stat st{};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(parse_rollout_bucket(read_file(file)), bucket);
}

TEST(RolloutBucket, AMissingFileGetsANewBucketThatIsKept) {
  TempDir dir;
  const fs::path file = dir / "state" / "com.example.app" / "rollout-bucket";
  const auto bucket = load_or_draw_rollout_bucket(file);
  ASSERT_TRUE(bucket);
  expect_kept(file, *bucket);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(load_or_draw_rollout_bucket(file), bucket);
  // Nothing but the file is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(RolloutBucket, AKeptBucketIsUsedAsItIs) {
  TempDir dir;
  const fs::path file = dir / "rollout-bucket";
  write_file(file, "37\n");
  EXPECT_EQ(load_or_draw_rollout_bucket(file), 37);
  EXPECT_EQ(read_file(file), "37\n") << "a good file is not rewritten";
}

// Whatever is not a bucket file is replaced by a new bucket, and nothing blocks.
TEST(RolloutBucket, JunkLinksPipesAndBigFilesGetANewBucket) {
  TempDir dir;
  const fs::path file = dir / "rollout-bucket";
  const fs::path elsewhere = dir / "elsewhere";
  write_file(elsewhere, "12\n");

  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"junk", [&] { write_file(file, "not a bucket"); }},
      {"out of range", [&] { write_file(file, "100\n"); }},
      {"too big", [&] { write_file(file, "5" + std::string(4096, ' ')); }},
      {"empty", [&] { write_file(file, ""); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"link to a bucket file", [&] { fs::create_symlink(elsewhere, file); }},
      {"link to a device", [&] { fs::create_symlink("/dev/zero", file); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove(file);
    make();
    const auto bucket = load_or_draw_rollout_bucket(file);
    ASSERT_TRUE(bucket);
    expect_kept(file, *bucket);
  }
  EXPECT_EQ(read_file(elsewhere), "12\n") << "a link's target is never written";
}

// A state folder that cannot be made (a file stands in its way) still gets a bucket for the
// run. A folder at the file's name, though, is no bucket at all: a new one drawn at every
// start would in the end put the install in every share of a staged release.
TEST(RolloutBucket, ABucketThatCannotBeWrittenStillServesAFolderInItsPlaceIsNone) {
  TempDir dir;
  write_file(dir / "plain", "x");
  const auto other = load_or_draw_rollout_bucket(dir / "plain" / "rollout-bucket");
  ASSERT_TRUE(other);
  EXPECT_GE(*other, 0);
  EXPECT_LT(*other, 100);

  const fs::path file = dir / "rollout-bucket";
  fs::create_directory(file);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(load_or_draw_rollout_bucket(file), std::nullopt);
  EXPECT_TRUE(fs::is_directory(file)) << "left as it was";
}

}  // namespace
}  // namespace dorvi::updates::task
