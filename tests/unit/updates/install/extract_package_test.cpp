/*
 * Runs packages through extraction alone and through a whole installation, then inspects the files
 * that result. A fixture packs a real bundle for the tests of content, links, modes and times,
 * while broken archives go to extract_package directly. The parameterised test has a Python script
 * build one irregular package per case, takes a snapshot of the scratch tree, installs over an
 * existing bundle and compares the snapshots. The first snapshot has to come after the package is
 * written, or the package itself would show up as a change.
 */
#include "updates/install/extract_package.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "updates/install/bundle.h"
#include "updates/install/install_package.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr time_t kOldTime = 1'000'000'000;  // 2001-09-09

// A bundle made with GNU tar the way a release is: files, nested directories, links.
class InstallRealPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path src = dir / "src" / "Dorvi";
    make_bundle(src, "2.0.0");
    write_file(src / "share" / "doc" / "deep" / "notes.txt", "notes");
    write_file(src / "lib" / "libx.so.1", "library", fs::perms(0644));
    fs::create_symlink("libx.so.1", src / "lib" / "libx.so");
    fs::create_symlink("../share/doc", src / "lib" / "doc");
    // GNU tar stores the second name of an inode as a hard-link entry instead of a second copy of
    // the data.
    fs::create_hard_link(src / "dorvi", src / "lib" / "dorvi-hard");
    write_file(src / "bin" / "setuid-tool", "tool", fs::perms(0755));
    ASSERT_EQ(::chmod((src / "bin" / "setuid-tool").c_str(), 04755), 0);
    ASSERT_EQ(::chmod((src / "share").c_str(), 02755), 0);  // set-group-ID directory
    // With -h touch sets the link's own time instead of its target's. The command comes after the
    // files are in place, because creating notes.txt in deep would reset that directory's time.
    ASSERT_EQ(sh("touch -h -d @" + std::to_string(kOldTime) + " " +
                 q(src / "share" / "doc" / "deep" / "notes.txt") + " " +
                 q(src / "share" / "doc" / "deep") + " " + q(src / "lib" / "libx.so")),
              0);
    package = make_package(dir / "src", "Dorvi", dir / "package.tar.gz");
    ASSERT_FALSE(package.empty());
    fs::create_directories(dir / "out");
  }

  TempDir dir;
  std::vector<std::byte> package;
};

TEST_F(InstallRealPackage, UnpacksFilesDirectoriesAndLinksBelowTheBundleName) {
  ASSERT_TRUE(extract_package(package, dir / "out").has_value());
  const fs::path out = dir / "out";

  EXPECT_EQ(read_file(out / "share" / "version.txt"), "2.0.0");
  EXPECT_EQ(read_file(out / "share" / "doc" / "deep" / "notes.txt"), "notes");
  EXPECT_FALSE(fs::exists(out / "Dorvi")) << "the bundle's own name is dropped";
  EXPECT_TRUE(is_linux_bundle(out, dorvi::build::identifier));

  EXPECT_TRUE(fs::is_symlink(out / "lib" / "libx.so"));
  EXPECT_EQ(fs::read_symlink(out / "lib" / "libx.so"), "libx.so.1");
  // Reading through lib/doc works only if the link kept its text ../share/doc and share/doc was
  // unpacked next to lib.
  EXPECT_EQ(read_file(out / "lib" / "doc" / "deep" / "notes.txt"), "notes");

  const auto exe = lstat_of(out / "dorvi");
  const auto hard = lstat_of(out / "lib" / "dorvi-hard");
  EXPECT_EQ(exe.st_ino, hard.st_ino) << "hard link kept as a hard link";
  EXPECT_EQ(exe.st_nlink, 2u);
}

// The mask 07777 keeps the set-ID and sticky bits in the comparison, so the 04755 and 02755 set in
// SetUp must come out as plain 0755.
TEST_F(InstallRealPackage, AppliesPermissionBitsWithoutSetIdAndKeepsModificationTimes) {
  ASSERT_TRUE(extract_package(package, dir / "out").has_value());
  const fs::path out = dir / "out";

  EXPECT_EQ(lstat_of(out / "dorvi").st_mode & 07777, 0755u);
  EXPECT_EQ(lstat_of(out / "share" / "version.txt").st_mode & 07777, 0644u);
  EXPECT_EQ(lstat_of(out / "bin" / "setuid-tool").st_mode & 07777, 0755u)
      << "set-user-ID bit dropped";
  EXPECT_EQ(lstat_of(out / "share").st_mode & 07777, 0755u) << "set-group-ID bit dropped";
  // The bundle's top folder is not created in the output, so the mode of its entry is applied to
  // the directory the caller made.
  EXPECT_EQ(lstat_of(out).st_mode & 07777, 0755u) << "the bundle directory's own mode";

  // Writing notes.txt into deep changes that directory's time, so the next two checks hold
  // together only if a directory's time is set after its contents are written.
  EXPECT_EQ(lstat_of(out / "share" / "doc" / "deep" / "notes.txt").st_mtime, kOldTime);
  EXPECT_EQ(lstat_of(out / "share" / "doc" / "deep").st_mtime, kOldTime)
      << "directory time survives its files";
  EXPECT_EQ(lstat_of(out / "lib" / "libx.so").st_mtime, kOldTime) << "symbolic link's own time";
}

// All three inputs must give the Archive kind: an intact tar without compression, a package cut in
// half, and plain text. The half package still starts with a proper gzip header, so its error has
// to come from the data ending early.
TEST(InstallExtractPackage, RefusesWhatIsNotAGzipCompressedTarArchive) {
  TempDir dir;
  fs::create_directories(dir / "src" / "Dorvi");
  make_bundle(dir / "src" / "Dorvi", "2.0.0");
  ASSERT_EQ(sh("tar -C " + q(dir / "src") + " -cf " + q(dir / "plain.tar") + " Dorvi"), 0);
  const auto plain = read_bytes(dir / "plain.tar");
  auto valid = make_package(dir / "src", "Dorvi", dir / "ok.tar.gz");
  auto truncated =
      std::vector<std::byte>(valid.begin(), valid.begin() + static_cast<long>(valid.size() / 2));
  const std::string junk_text = "this is not an archive at all";
  std::vector<std::byte> junk(junk_text.size());
  std::memcpy(junk.data(), junk_text.data(), junk.size());

  for (const std::vector<std::byte>* bytes :
       std::initializer_list<const std::vector<std::byte>*>{&plain, &truncated, &junk}) {
    // A new target for each input keeps leftovers of one failed extraction out of the next.
    TempDir out;
    auto result = extract_package(*bytes, out.path());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::Archive);
    EXPECT_FALSE(result.error().message.empty());
  }
}

// Malicious packages, each run through a whole installation over a real bundle.
struct MaliciousCase {
  // The name is passed to the script to choose the package and also becomes part of the test's own
  // name.
  const char* name;
  InstallErrorKind kind;
};

class InstallMaliciousPackage : public ::testing::TestWithParam<MaliciousCase> {};

TEST_P(InstallMaliciousPackage, IsRefusedAndLeavesNothingBehind) {
  TempDir dir;
  const fs::path outside = dir / "outside";
  const fs::path temp = dir / "tmp";
  const fs::path installed = dir / "apps" / "Dorvi";
  fs::create_directories(temp);
  // The temporary folder sits two levels below the scratch root, so "../.." from an
  // extraction directory would land in the scratch root itself.
  write_file(outside / "secret", "secret");
  // An installed 1.0.0 makes this an update, so a refusal must also leave the old version in
  // place.
  make_bundle(installed, "1.0.0");
  const fs::path pkg = dir / "pkg.tar.gz";
  ASSERT_EQ(sh("python3 " + q(fs::path(DORVI_INSTALL_TEST_DIR) / "make_malicious_package.py") +
               " " + GetParam().name + " " + q(pkg) + " " + q(outside) + " " +
               std::string(dorvi::build::identifier)),
            0);
  const auto before = tree(dir.path());

  SystemFileOps files;
  RefusingReplacer never_used;
  InstallEnvironment env{files, never_used, temp, is_application_bundle};
  const auto bytes = read_bytes(pkg);
  auto result = install_package({bytes}, installed, env);

  ASSERT_FALSE(result.has_value()) << GetParam().name;
  EXPECT_EQ(result.error().kind, GetParam().kind) << result.error().message;
  // Stores the refusal text in the test report, where it can be read even when the test passes.
  RecordProperty("message", result.error().message);
  EXPECT_EQ(tree(dir.path()), before) << "nothing written anywhere, no temporary directory left";
  EXPECT_EQ(read_file(outside / "secret"), "secret");
  EXPECT_EQ(read_file(installed / "share" / "version.txt"), "1.0.0");
  // Comparing the content alone would miss a hard link made to the file, since that raises the
  // link count without changing a byte.
  EXPECT_EQ(lstat_of(outside / "secret").st_nlink, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallMaliciousPackage,
    ::testing::Values(MaliciousCase{"absolute", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"dotdot-first", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"dotdot-after-first", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"dotdot-deep", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"symlink-absolute-then-write", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"symlink-relative-then-write", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"symlink-inside-then-write", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"symlink-chain-escape", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"hardlink-absolute", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"hardlink-dotdot", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"hardlink-through-symlink", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"fifo", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"char-device", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"pax-path-differs", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"pax-linkpath-differs", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"second-top-level", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"second-top-level-dot", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"top-level-file", InstallErrorKind::UnsafeEntry},
                      MaliciousCase{"hardlink-other-top-level", InstallErrorKind::UnsafeEntry}),
    [](const auto& info) {
      // GoogleTest accepts just letters, digits and underscores in these names, so dotdot-first
      // becomes dotdot_first.
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

// A signed package may still carry careless modes: nothing ends up writable by group or
// others, and the bundle's own mode comes from the first entry of its folder alone.
TEST(InstallExtractPackage, ClearsGroupAndOtherWriteBitsEverywhere) {
  TempDir dir;
  const fs::path pkg = dir / "pkg.tar.gz";
  ASSERT_EQ(sh("python3 " + q(fs::path(DORVI_INSTALL_TEST_DIR) / "make_malicious_package.py") +
               " hostile-modes " + q(pkg) + " " + q(dir / "outside") + " " +
               std::string(dorvi::build::identifier)),
            0);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  ASSERT_TRUE(extract_package(read_bytes(pkg), out).has_value());
  // Clearing the write bits of group and others, 022, turns 0777 into 0755 and leaves the owner's
  // bits alone.
  EXPECT_EQ(lstat_of(out).st_mode & 07777, 0755u) << "0777 tamed, the later 0700 ignored";
  EXPECT_EQ(lstat_of(out / "share").st_mode & 07777, 0755u);
  EXPECT_EQ(lstat_of(out / "share" / "data").st_mode & 07777, 0644u);
  EXPECT_EQ(lstat_of(out / "tool").st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace dorvi::updates::install
