/*
 * Runs install_package on small bundles in scratch directories and checks what is left on disk
 * after success, failure and refusal. The fixture installs version 1.0.0 and packs 2.0.0.
 * FaultyFileOps then makes chosen steps of the swap fail, and FakePrivileged plays the user's
 * answer to the credentials prompt. The steps are counted in order: two temporary directories,
 * then the rename to the backup, the rename into place and, if that fails, the rename back. The
 * last tests cover which directories count as a replaceable bundle and how that directory is
 * derived from the executable's path.
 */
#include "updates/install/install_package.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "test_support.h"
#include "updates/install/bundle.h"
#include "updates/install/relaunch.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The real file system, except that chosen calls fail with a chosen error.
class FaultyFileOps final : public FileOps {
 public:
  // Set these maps before the installation starts. The counters run for the life of the object and
  // also count calls that fail, so the rename after a failed rename 2 is number 3.
  std::map<int, std::errc> failing_renames;  // 1-based index of the rename call
  std::map<int, std::errc> failing_temp_dirs;
  std::vector<fs::path> touched;

  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // An injected failure returns before the real call, so the disk stays as the previous step
    // left it.
    if (auto it = failing_renames.find(++renames_); it != failing_renames.end())
      return std::make_error_code(it->second);
    return real_.rename(from, to);
  }
  std::error_code remove_all(const fs::path& path) override { return real_.remove_all(path); }
  bool exists(const fs::path& path) override { return real_.exists(path); }
  std::expected<fs::path, std::error_code> make_temp_dir(const fs::path& parent,
                                                         std::string_view prefix) override {
    if (auto it = failing_temp_dirs.find(++temp_dirs_); it != failing_temp_dirs.end()) {
      return std::unexpected(std::make_error_code(it->second));
    }
    return real_.make_temp_dir(parent, prefix);
  }
  std::error_code touch(const fs::path& path) override {
    touched.push_back(path);
    return real_.touch(path);
  }

 private:
  SystemFileOps real_;
  int renames_ = 0;
  int temp_dirs_ = 0;
};

// Stands in for the credentials prompt: either refuses, or does what the helper does.
class FakePrivileged final : public PrivilegedReplacer {
 public:
  bool grant = false;
  // Counts refusals too, so a test can tell that the prompt was shown even when nothing was
  // replaced.
  int calls = 0;
  fs::path aside;

  bool replace(const fs::path& installed, const fs::path& extracted,
               const fs::path& aside_path) override {
    ++calls;
    aside = aside_path;
    if (!grant) return false;
    // The old bundle has to leave first, since a directory cannot be renamed onto one that is not
    // empty. These overloads throw on error, so a failed move shows up as a test failure instead
    // of a refusal.
    fs::rename(installed, aside_path);
    fs::rename(extracted, installed);
    fs::remove_all(aside_path);
    return true;
  }
};

class InstallSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new version is built and packed apart from the installed one, so the two meet only
    // through the package bytes.
    make_bundle(dir / "src" / "Dorvi", "2.0.0");
    package = make_package(dir / "src", "Dorvi", dir / "pkg.tar.gz");
    ASSERT_FALSE(package.empty());
    make_bundle(installed, "1.0.0");
    fs::create_directories(temp);
  }

  // Uses the package and the fault settings as they stand at the call, so a test changes them
  // first and then calls this.
  std::expected<void, InstallError> run() {
    InstallEnvironment env{files, privileged, temp, is_application_bundle};
    return install_package(package, installed, env);
  }

  // Reads the version from the disk, which shows which bundle really sits at the installed path,
  // whatever the result says.
  std::string installed_version() { return read_file(installed / "share" / "version.txt"); }

  // Must stay the first member: installed and temp are initialised from it, and members are
  // initialised in the order of declaration.
  ScratchDir dir;
  fs::path installed = dir / "apps" / "Dorvi";
  fs::path temp = dir / "tmp";
  std::vector<std::byte> package;
  FaultyFileOps files;
  FakePrivileged privileged;
};

TEST_F(InstallSwap, ReplacesTheBundleAndCleansUp) {
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(installed_version(), "2.0.0");
  EXPECT_TRUE(is_empty_dir(temp)) << "backup and extraction directories removed";
  // The bundle is touched exactly once, at its final path, and not at its place in the extraction
  // directory.
  EXPECT_EQ(files.touched, std::vector<fs::path>{installed});
  EXPECT_EQ(privileged.calls, 0);
  // The mask drops the file type bits. The executable must keep its mode through packing and
  // extraction, or the new version could not be started.
  EXPECT_EQ(lstat_of(installed / "dorvi").st_mode & 0777, 0755u);
}

TEST_F(InstallSwap, TheRelaunchAfterwardsStartsTheNewVersion) {
  // The executable path is taken before the installation, as the app does at start-up.
  const fs::path executable = installed / "dorvi";
  const fs::path out = dir / "started";
  // The new version's executable becomes a script that writes to one file and then renames it to
  // the awaited name, so the waiting loop cannot see a half-written result.
  write_file(dir / "src" / "Dorvi" / "dorvi",
             "#!/bin/sh\necho \"2.0.0 $*\" > " + q(dir / "part") + " && mv " + q(dir / "part") +
                 " " + q(out) + "\n",
             fs::perms(0755));
  package = make_package(dir / "src", "Dorvi", dir / "pkg.tar.gz");
  ASSERT_TRUE(run().has_value());

  const std::vector<std::string> args{"dorvi", "--from", "update"};
  ASSERT_TRUE(relaunch(executable, args).has_value());
  // The relaunched program runs on its own, so the test polls for its output, for about 5 s at
  // most (100 waits of 50 ms). The program's own name, args[0], is not part of "$*", so only the
  // later arguments are expected.
  for (int i = 0; i < 100 && !fs::exists(out); ++i) ::usleep(50'000);
  EXPECT_EQ(read_file(out), "2.0.0 --from update\n");
}

TEST_F(InstallSwap, TemporaryDirectoriesCarryTheFixedPrefixes) {
  // Notes the names of the directories as they are made.
  struct Listing final : public FileOps {
    FileOps& inner;
    std::vector<std::string> names;
    explicit Listing(FileOps& i) : inner(i) {}
    std::error_code rename(const fs::path& from, const fs::path& to) override {
      // Renames are recorded in the same list, by the directory they move into. The first two
      // entries can therefore carry the expected prefixes only if both temporary directories are
      // made before the bundle is moved.
      names.push_back(to.parent_path().filename().string());
      return inner.rename(from, to);
    }
    std::error_code remove_all(const fs::path& p) override { return inner.remove_all(p); }
    bool exists(const fs::path& p) override { return inner.exists(p); }
    std::expected<fs::path, std::error_code> make_temp_dir(const fs::path& parent,
                                                           std::string_view prefix) override {
      auto made = inner.make_temp_dir(parent, prefix);
      if (made) names.push_back(made->filename().string());
      return made;
    }
    std::error_code touch(const fs::path& p) override { return inner.touch(p); }
  } listing(files);
  InstallEnvironment listed{listing, privileged, temp, is_application_bundle};
  ASSERT_TRUE(install_package(package, installed, listed).has_value());
  ASSERT_GE(listing.names.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string prefix = i == 0 ? "dorvi_current_app" : "dorvi_updated_app";
    // Six characters are appended to the prefix to make the name unique: 17 + 6 = 23 for either
    // directory.
    ASSERT_EQ(listing.names[i].size(), prefix.size() + 6) << listing.names[i];
    EXPECT_EQ(listing.names[i].substr(0, prefix.size()), prefix);
  }
}

// The table fills these fields by position, so a new field or a changed order affects each of its
// rows.
struct FailureCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  std::map<int, std::errc> renames;
  std::map<int, std::errc> temp_dirs;
  bool grant = false;
  std::optional<InstallErrorKind> error;  // nothing: the installation succeeds
  // The version expected at the installed path afterwards: the old one after a failure, the new
  // one after success.
  const char* version_after;
  int privileged_calls;
};

class InstallSwapWithFailure : public InstallSwap,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallSwapWithFailure, KeepsAWorkingApplication) {
  const auto& c = GetParam();
  files.failing_renames = c.renames;
  files.failing_temp_dirs = c.temp_dirs;
  privileged.grant = c.grant;

  auto result = run();

  // Compares success with the absence of an expected error, so an unexpected success fails here as
  // well as an unexpected failure.
  EXPECT_EQ(result.has_value(), !c.error.has_value()) << (result ? "" : result.error().message);
  if (!result && c.error) {
    EXPECT_EQ(result.error().kind, *c.error) << result.error().message;
  }
  EXPECT_EQ(installed_version(), c.version_after);
  // Whatever the outcome, the installed path must hold a complete bundle of this application, not
  // just a version file.
  EXPECT_TRUE(is_linux_bundle(installed, dorvi::build::identifier));
  EXPECT_TRUE(is_empty_dir(temp)) << "no temporary directory left";
  EXPECT_EQ(privileged.calls, c.privileged_calls);
  // The aside path is recorded only when the prompt was reached. It must lie in the bundle's own
  // parent directory, which lets the old bundle be set aside by a plain rename.
  if (privileged.calls > 0) {
    EXPECT_EQ(privileged.aside.parent_path(), installed.parent_path())
        << "set aside beside the bundle";
    // Holds for both answers: after a refusal nothing was moved there, and after consent the
    // helper has removed it.
    EXPECT_FALSE(fs::exists(privileged.aside));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InstallSwapWithFailure,
                         ::testing::Values(FailureCase{"BackupDirectoryCannotBeMade",
                                                       {},
                                                       {{1, std::errc::no_space_on_device}},
                                                       false,
                                                       InstallErrorKind::FileSystem,
                                                       "1.0.0",
                                                       0},
                                           FailureCase{"ExtractionDirectoryCannotBeMade",
                                                       {},
                                                       {{2, std::errc::no_space_on_device}},
                                                       false,
                                                       InstallErrorKind::FileSystem,
                                                       "1.0.0",
                                                       0},
                                           FailureCase{"BackupRenameFails",
                                                       {{1, std::errc::io_error}},
                                                       {},
                                                       false,
                                                       InstallErrorKind::FileSystem,
                                                       "1.0.0",
                                                       0},
                                           FailureCase{"BundleMissing",
                                                       {{1, std::errc::no_such_file_or_directory}},
                                                       {},
                                                       false,
                                                       InstallErrorKind::FileSystem,
                                                       "1.0.0",
                                                       0},
                                           FailureCase{"MoveIntoPlaceFailsAndTheOldBundleComesBack",
                                                       {{2, std::errc::io_error}},
                                                       {},
                                                       false,
                                                       InstallErrorKind::FileSystem,
                                                       "1.0.0",
                                                       0},
                                           FailureCase{"PermissionDeniedAndTheUserRefuses",
                                                       {{1, std::errc::permission_denied}},
                                                       {},
                                                       false,
                                                       InstallErrorKind::MoveFailed,
                                                       "1.0.0",
                                                       1},
                                           FailureCase{"NotPermittedAndTheUserRefuses",
                                                       {{1, std::errc::operation_not_permitted}},
                                                       {},
                                                       false,
                                                       InstallErrorKind::MoveFailed,
                                                       "1.0.0",
                                                       1},
                                           FailureCase{"PermissionDeniedAndTheUserAgrees",
                                                       {{1, std::errc::permission_denied}},
                                                       {},
                                                       true,
                                                       std::nullopt,
                                                       "2.0.0",
                                                       1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallSwap, RefusedPrivilegedReplacementGivesTheFixedMessage) {
  files.failing_renames = {{1, std::errc::permission_denied}};
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Failed to move the new app into place");
  // The message is fixed, but the code still carries the error that led to the prompt.
  EXPECT_EQ(result.error().code, std::make_error_code(std::errc::permission_denied));
}

TEST_F(InstallSwap, WhenEvenTheRestoreFailsThePreviousAppIsKeptAndNamed) {
  // Rename 1 succeeds, the move into place fails and so does the move back, which leaves the old
  // bundle in the backup directory. Cleaning up must spare that directory, as it now holds the
  // only installed copy.
  files.failing_renames = {{2, std::errc::io_error}, {3, std::errc::io_error}};
  auto result = run();
  ASSERT_FALSE(result.has_value());
  const std::string& message = result.error().message;
  const auto kept_at = message.find("is kept at ");
  ASSERT_NE(kept_at, std::string::npos) << message;
  // Takes the rest of the message as the path, so the message must end with it.
  const fs::path kept = message.substr(kept_at + std::string("is kept at ").size());
  EXPECT_EQ(kept.filename(), "current_app");
  EXPECT_EQ(read_file(kept / "share" / "version.txt"), "1.0.0") << "the previous app still exists";
}

TEST_F(InstallSwap, BundleOnAnotherFileSystemFailsWithTheCrossDeviceErrorAndChangesNothing) {
  struct stat shm {
  }, here{};
  // The test needs two file systems, because rename fails across them with the cross-device error.
  // Equal device numbers mean that /dev/shm and the scratch directory share one, and the rename
  // would simply work.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  ScratchDir other_fs("/dev/shm");
  const fs::path shm_temp = other_fs / "tmp";
  fs::create_directories(shm_temp);
  // A snapshot of the whole installed tree, since the version file alone would not reveal other
  // changes.
  const auto before = tree(installed);
  SystemFileOps real;
  InstallEnvironment env{real, privileged, shm_temp, is_application_bundle};

  auto result = install_package(package, installed, env);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InstallErrorKind::FileSystem);
  // Compares with the errc value and not with a built error_code, so the match does not depend on
  // the category in which the real file system reports its error.
  EXPECT_TRUE(result.error().code == std::errc::cross_device_link) << result.error().message;
  EXPECT_EQ(tree(installed), before);
  EXPECT_EQ(installed_version(), "1.0.0");
  EXPECT_TRUE(is_empty_dir(shm_temp));
  EXPECT_EQ(privileged.calls, 0);
}

TEST_F(InstallSwap, PackageThatIsNotABundleOfThisAppIsRefused) {
  // The empty identifier stands for a package without a marker file, the other for a marker that
  // names a different application. Both runs share the fixture, so the first must leave 1.0.0 in
  // place for the second.
  for (const std::string identifier : {"", "org.other.app"}) {
    ScratchDir src;
    fs::create_directories(src / "Other");
    write_file(src / "Other" / "dorvi", "other");
    if (!identifier.empty()) write_file(src / "Other" / ".dorvi-bundle", identifier + "\n");
    package = make_package(src.path(), "Other", src / "pkg.tar.gz");

    auto result = run();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::NotABundle);
    EXPECT_EQ(installed_version(), "1.0.0");
    EXPECT_TRUE(is_empty_dir(temp));
  }
}

// Records every call and performs none, so a wrong answer cannot damage the machine.
class InertFileOps final : public FileOps {
 public:
  int calls = 0;
  std::error_code rename(const fs::path&, const fs::path&) override { return fail(); }
  std::error_code remove_all(const fs::path&) override { return fail(); }
  // Counts the call and then answers true. As the other operations count through fail(), a total
  // of 0 proves that none of the five was called.
  bool exists(const fs::path&) override { return ++calls, true; }
  std::expected<fs::path, std::error_code> make_temp_dir(const fs::path&,
                                                         std::string_view) override {
    return std::unexpected(fail());
  }
  std::error_code touch(const fs::path&) override { return fail(); }

 private:
  std::error_code fail() {
    ++calls;
    return std::make_error_code(std::errc::operation_not_permitted);
  }
};

TEST(InstallLocationCheck, OnlyARealBundleIsEverReplaced) {
  ScratchDir dir;
  make_bundle(dir / "bundle", "1.0.0");
  write_file(dir / "loose" / "dorvi", "binary", fs::perms(0755));
  make_bundle(dir / "foreign", "1.0.0", "org.other.app");
  write_file(dir / "marker-link" / "dorvi", "binary");
  // The link leads to a genuine marker with the right identifier, yet the directory must be
  // refused: a marker counts only as a file of the bundle's own.
  fs::create_symlink(dir / "bundle" / ".dorvi-bundle", dir / "marker-link" / ".dorvi-bundle");

  EXPECT_TRUE(is_application_bundle(dir / "bundle"));
  for (const fs::path& location : {fs::path("/usr/bin"), dir / "loose", dir / "foreign",
                                   dir / "marker-link", dir / "missing"}) {
    EXPECT_FALSE(is_application_bundle(location)) << location;
    InertFileOps files;
    FakePrivileged privileged;
    InstallEnvironment env{files, privileged, dir.path(), is_application_bundle};
    // The package is empty on purpose, because the location has to be refused before its contents
    // matter. Finding the location in the message shows that the refusal concerns the target and
    // not the package.
    auto result = install_package(std::vector<std::byte>{}, location, env);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::NotABundle);
    EXPECT_NE(result.error().message.find(location.string()), std::string::npos)
        << result.error().message;
    EXPECT_EQ(files.calls, 0) << "refused before touching anything";
    EXPECT_EQ(privileged.calls, 0);
  }
}

struct LocationCase {
  const char* executable;
  const char* location;  // empty: InstallPathUnknown
};

class InstallLocationRule : public ::testing::TestWithParam<LocationCase> {};

// Works on the path text alone, so none of the listed executables has to exist on the machine.
TEST_P(InstallLocationRule, DerivesTheDirectoryThatAnUpdateReplaces) {
  auto result = install_location_for(GetParam().executable);
  if (std::string(GetParam().location).empty()) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Failed to determine updater package extract path.");
  } else {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->string(), GetParam().location);
  }
}

// An executable in Contents/MacOS of an .app gives the .app directory, three levels up; elsewhere
// its parent directory is the answer. Spaces and quotes come through unchanged, and a bare file
// name has no directory to give, so it is an error.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallLocationRule,
    ::testing::Values(
        LocationCase{"/Applications/Name.app/Contents/MacOS/Name", "/Applications/Name.app"},
        LocationCase{"/Users/a b/Apps/It's \"Dorvi\".app/Contents/MacOS/Dorvi",
                     "/Users/a b/Apps/It's \"Dorvi\".app"},
        LocationCase{"/opt/Dorvi/dorvi", "/opt/Dorvi"},
        LocationCase{"/home/u/.local/share/Dorvi/dorvi", "/home/u/.local/share/Dorvi"},
        LocationCase{"/usr/bin/dorvi", "/usr/bin"}, LocationCase{"dorvi", ""}));

// Deriving a location does not approve it. A program in a shared system directory gets that
// directory as its answer, and the separate bundle check is what keeps an update from replacing
// it.
TEST(InstallLocationRule, UsrBinIsDerivedButRefusedAsABundle) {
  auto location = install_location_for("/usr/bin/dorvi");
  ASSERT_TRUE(location.has_value());
  EXPECT_FALSE(is_application_bundle(*location));
}

}  // namespace
}  // namespace dorvi::updates::install
