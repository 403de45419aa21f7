/*
 * Runs install_package on real bundles in a temporary directory and reads back from disk which
 * version is left in place. The InstallSwap fixture puts 1.0.0 at the install location and packs
 * 2.0.0. A test fills the failure maps or grants the privileged request first, then calls run(),
 * then checks the bundle, the leftovers and the error. FaultyFileOps makes the n-th call of a kind
 * fail, and FakePrivileged plays the side that is asked when the user's own rights do not suffice.
 * The remaining tests cover the location checks, where no file may be touched at all.
 */
#include "updates/install/install_package.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "observed_file_ops.h"
#include "test_support.h"
#include "updates/install/bundle.h"
#include "updates/install/relaunch.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The real file system, except that chosen calls fail with a chosen error.
class FaultyFileOps final : public ObservedFileOps {
 public:
  // The base class is built before the maps below exist. That works because it only stores the
  // callback and first calls it at a step. The callback holds this object's address, so a copy
  // would still consult the maps of the original.
  FaultyFileOps()
      : ObservedFileOps(
            [this](Step step, int nth, const fs::path& path) { return fault(step, nth, path); }) {}

  // Each kind of call has its own count, so {2, kIo} here lets the first rename through and fails
  // the second, whatever other calls lie between. The counts live as long as the object and are
  // not reset between installations.
  std::map<int, std::errc> failing_renames;  // 1-based index of the rename call
  std::map<int, std::errc> failing_temp_dirs;
  std::map<int, std::errc> failing_exchanges;
  // Filled before the real touch runs, so it shows which paths were asked for, in order, not that
  // the touch succeeded.
  std::vector<fs::path> touched;

 private:
  // An empty error code lets the real call go ahead; a set one replaces it, so the failing step
  // changes nothing on disk.
  std::error_code fault(Step step, int nth, const fs::path& path) {
    if (step == Step::touch) touched.push_back(path);
    // Kinds without a map stay null here and never fail: remove_all, exists, touch and checkpoint.
    const std::map<int, std::errc>* failing = step == Step::rename          ? &failing_renames
                                              : step == Step::make_temp_dir ? &failing_temp_dirs
                                              : step == Step::exchange      ? &failing_exchanges
                                                                            : nullptr;
    if (!failing || !failing->contains(nth)) return {};
    return std::make_error_code(failing->at(nth));
  }
};

// Stands in for the credentials prompt: either refuses, or installs what the request's
// package file holds (as the helper would after its own checks).
class FakePrivileged final : public PrivilegedReplacer {
 public:
  bool grant = false;
  int calls = 0;
  PrivilegedRequest seen;
  // Kept as text because the file it comes from is expected to be gone once install_package has
  // returned.
  std::string seen_signature;

  bool replace(const PrivilegedRequest& request) override {
    ++calls;
    seen = request;
    seen_signature = read_file(request.signature_file);
    if (!grant) return false;
    // A fresh SystemFileOps keeps the failures and counts of the outer installation out of this
    // one; with the outer object a denied step could be denied again. RefusingReplacer ends the
    // chain here, since a second request for privileges is simply refused.
    SystemFileOps files;
    RefusingReplacer no_prompt;
    InstallEnvironment env{files, no_prompt, request.package_file.parent_path(),
                           is_application_bundle};
    // Read from the request's file, not taken from the fixture, so a granted case only succeeds
    // when the caller really wrote the whole package there.
    const auto bytes = read_bytes(request.package_file);
    return install_package({bytes}, request.installed, env).has_value();
  }
};

class InstallSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    make_bundle(dir / "src" / "Dorvi", "2.0.0");
    package = make_package(dir / "src", "Dorvi", dir / "pkg.tar.gz");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // package.
    ASSERT_FALSE(package.empty());
    make_bundle(installed, "1.0.0");
    fs::create_directories(temp);
  }

  // The environment is new on each call, but files and privileged are the fixture's own. Call
  // counts therefore carry on when a test runs this more than once.
  std::expected<InstallOutcome, InstallError> run() {
    InstallEnvironment env{files, privileged, temp, is_application_bundle};
    return install_package({package, "c2lnbmF0dXJl", "2.0.0"}, installed, env);
  }

  // Comes from a data file inside the bundle, so it tells which tree lies at the install location
  // without starting anything.
  std::string installed_version() { return read_file(installed / "share" / "version.txt"); }
  // Nothing but the bundle in the folder that holds it, nothing in the temporary folder.
  void expect_no_staging_left() {
    EXPECT_EQ(tree(installed.parent_path()).count("Dorvi"), 1u);
    // directory_iterator also lists names that begin with a dot, so a forgotten .dorvi_ staging
    // folder would show up in this set.
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(installed.parent_path()))
      top.insert(e.path().filename().string());
    EXPECT_EQ(top, std::set<std::string>{"Dorvi"});
    EXPECT_TRUE(is_empty_dir(temp)) << "nothing left in the temporary folder";
  }

  // Must stay the first member: installed and temp are built from it, and members are initialised
  // in the order of declaration.
  TempDir dir;
  fs::path installed = dir / "apps" / "Dorvi";
  fs::path temp = dir / "tmp";
  std::vector<std::byte> package;
  FaultyFileOps files;
  FakePrivileged privileged;
};

TEST_F(InstallSwap, ReplacesTheBundleAndCleansUp) {
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(installed_version(), "2.0.0");
  expect_no_staging_left();
  // Exactly one touch, and on the bundle directory itself, not on a file inside it.
  EXPECT_EQ(files.touched, std::vector<fs::path>{installed});
  EXPECT_EQ(privileged.calls, 0);
  // st_mode also carries the file type, so the mask leaves just the permission bits. The
  // executable must come out of the package still executable.
  EXPECT_EQ(lstat_of(installed / "dorvi").st_mode & 0777, 0755u);
}

TEST_F(InstallSwap, TheRelaunchAfterwardsStartsTheNewVersion) {
  // The executable path is taken before the installation, as the app does at start-up.
  const fs::path executable = installed / "dorvi";
  const fs::path out = dir / "started";
  // SetUp has already packed the source bundle, so the package is built again after this change.
  // The script writes to a part file and moves it into place, so the file waited for below never
  // appears half written.
  write_file(dir / "src" / "Dorvi" / "dorvi",
             "#!/bin/sh\necho \"2.0.0 $*\" > " + q(dir / "part") + " && mv " + q(dir / "part") +
                 " " + q(out) + "\n",
             fs::perms(0755));
  package = make_package(dir / "src", "Dorvi", dir / "pkg.tar.gz");
  ASSERT_TRUE(run().has_value());

  const std::vector<std::string> args{"dorvi", "--from", "update"};
  ASSERT_TRUE(relaunch(executable, args).has_value());
  // The new process runs on its own after relaunch returns. The wait ends as soon as the file
  // appears, or after 100 rounds of 50 ms, about 5 seconds, when the comparison below fails.
  for (int i = 0; i < 100 && !fs::exists(out); ++i) ::usleep(50'000);
  // "$*" leaves out the program name, so args[0] is not in the line and the two arguments after it
  // are.
  EXPECT_EQ(read_file(out), "2.0.0 --from update\n");
}

TEST_F(InstallSwap, StagingDirectoriesLieBesideTheBundleWithTheFixedPrefixes) {
  // Notes the directories as they are made.
  struct Listing final : public FileOps {
    FileOps& inner;
    std::vector<fs::path> made;
    explicit Listing(FileOps& i) : inner(i) {}
    std::error_code rename(const fs::path& from, const fs::path& to) override {
      return inner.rename(from, to);
    }
    std::error_code remove_all(const fs::path& p) override { return inner.remove_all(p); }
    bool exists(const fs::path& p) override { return inner.exists(p); }
    std::expected<fs::path, std::error_code> make_temp_dir(const fs::path& parent,
                                                           std::string_view prefix) override {
      auto dir = inner.make_temp_dir(parent, prefix);
      // Only directories that were really made are noted, in the order of the calls.
      if (dir) made.push_back(*dir);
      return dir;
    }
    std::error_code touch(const fs::path& p) override { return inner.touch(p); }
    std::error_code exchange(const fs::path& a, const fs::path& b) override {
      return inner.exchange(a, b);
    }
  } listing(files);
  // run() would use the fixture's files directly, so the environment is put together here with the
  // wrapper in front of them.
  InstallEnvironment listed{listing, privileged, temp, is_application_bundle};
  ASSERT_TRUE(install_package({package}, installed, listed).has_value());
  // Has to stop the test on failure, since the loop below indexes both entries.
  ASSERT_EQ(listing.made.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string prefix = i == 0 ? ".dorvi_current_app" : ".dorvi_updated_app";
    const std::string name = listing.made[i].filename().string();
    // The same parent means the same folder as the bundle, which keeps the swap a matter of
    // renames within one directory.
    EXPECT_EQ(listing.made[i].parent_path(), installed.parent_path());
    // Six characters follow the prefix: ".dorvi_current_app" has 18, so the whole name has 24. The
    // clean-up of stale folders relies on this length to tell its own folders from others.
    ASSERT_EQ(name.size(), prefix.size() + 6) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  }
}

TEST_F(InstallSwap, StaleStagingOfAnInterruptedInstallationIsRemoved) {
  const fs::path apps = installed.parent_path();
  // Both names end in six characters after the prefix, as a killed installation would leave them.
  // The folder ending in a single X further down has the prefix but not the length, so it must
  // survive.
  make_bundle(apps / ".dorvi_current_appAbC123" / "current_app", "0.9.0");
  make_bundle(apps / ".dorvi_updated_appXyZ789", "1.5.0");
  fs::create_directories(apps / ".dorvi_updated_appX" / "keep");  // not one of ours
  fs::create_directories(apps / "Other");
  // Without write permission on a directory an ordinary user cannot delete what is in it. The
  // removal has to cope with that, or the stale folder would stay. Root is not held back by the
  // mode.
  ASSERT_EQ(sh("chmod 0555 " + q(apps / ".dorvi_updated_appXyZ789" / "share")), 0);

  ASSERT_TRUE(run().has_value());

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(apps)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"Dorvi", ".dorvi_updated_appX", "Other"}));
  EXPECT_EQ(installed_version(), "2.0.0");
}

struct FailureCase {
  const char* name;
  // The three maps go unchanged into FaultyFileOps, so the keys are 1-based counts per kind of
  // call.
  std::map<int, std::errc> temp_dirs;
  std::map<int, std::errc> exchanges;
  std::map<int, std::errc> renames;
  bool grant = false;
  std::optional<InstallErrorKind> error;  // nothing: the installation succeeds
  const char* version_after;
  // Distinguishes a failure that is reported at once from one that leads to the prompt, even where
  // the bundle ends up the same.
  int privileged_calls;
};

class InstallSwapWithFailure : public InstallSwap,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallSwapWithFailure, KeepsAWorkingApplication) {
  const auto& c = GetParam();
  // Set before run(), because the callback looks into these maps at each step.
  files.failing_renames = c.renames;
  files.failing_temp_dirs = c.temp_dirs;
  files.failing_exchanges = c.exchanges;
  privileged.grant = c.grant;

  auto result = run();

  EXPECT_EQ(result.has_value(), !c.error.has_value()) << (result ? "" : result.error().message);
  // error() may only be read when there is no value, and *c.error only when the case expects an
  // error; a mismatch between the two has already been reported above.
  if (!result && c.error) {
    EXPECT_EQ(result.error().kind, *c.error) << result.error().message;
  }
  // Checked after success and failure alike: whatever went wrong, a complete bundle of the stated
  // version has to be there.
  EXPECT_EQ(installed_version(), c.version_after);
  EXPECT_TRUE(is_linux_bundle(installed, dorvi::build::identifier));
  expect_no_staging_left();
  EXPECT_EQ(privileged.calls, c.privileged_calls);
  if (privileged.calls > 0) {
    // The privileged side got the package and its signature as files, never a folder.
    EXPECT_EQ(privileged.seen.installed, installed);
    // The package file lies in a folder of its own directly below the temporary folder, hence two
    // steps up.
    EXPECT_EQ(privileged.seen.package_file.parent_path().parent_path(), temp);
    EXPECT_EQ(privileged.seen.version, "2.0.0");
    EXPECT_EQ(privileged.seen_signature, "c2lnbmF0dXJl");
    // Holds for a refusal as well as for a grant.
    EXPECT_FALSE(fs::exists(privileged.seen.package_file)) << "removed afterwards";
  }
}

// The error decides the path. The first two mean missing rights and lead to the privileged side.
// kNoExchange stands for a file system that cannot swap two directories in one step, so renames
// are used instead. kIo is an ordinary failure that is reported without a prompt.
constexpr auto kDenied = std::errc::permission_denied;
constexpr auto kNotPermitted = std::errc::operation_not_permitted;
constexpr auto kNoExchange = std::errc::invalid_argument;
constexpr auto kIo = std::errc::io_error;

// Directory 1 is for the backup and directory 2 for unpacking. After kNoExchange, rename 1 moves
// the old bundle away, rename 2 moves the new one in, and rename 3 puts the old one back if that
// fails. With {2, kIo}, rename 1 succeeds, rename 2 fails and rename 3 restores 1.0.0. The names
// given to the cases become part of the test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallSwapWithFailure,
    ::testing::Values(
        FailureCase{"BackupDirectoryCannotBeMade",
                    {{1, std::errc::no_space_on_device}},
                    {},
                    {},
                    false,
                    InstallErrorKind::FileSystem,
                    "1.0.0",
                    0},
        FailureCase{"ExtractionDirectoryCannotBeMade",
                    {{2, std::errc::no_space_on_device}},
                    {},
                    {},
                    false,
                    InstallErrorKind::FileSystem,
                    "1.0.0",
                    0},
        FailureCase{
            "ExchangeFails", {}, {{1, kIo}}, {}, false, InstallErrorKind::FileSystem, "1.0.0", 0},
        FailureCase{"NoExchangeSwapsByRenames",
                    {},
                    {{1, kNoExchange}},
                    {},
                    false,
                    std::nullopt,
                    "2.0.0",
                    0},
        FailureCase{"NoExchangeAndTheBackupRenameFails",
                    {},
                    {{1, kNoExchange}},
                    {{1, kIo}},
                    false,
                    InstallErrorKind::FileSystem,
                    "1.0.0",
                    0},
        FailureCase{"NoExchangeAndTheBundleIsMissing",
                    {},
                    {{1, kNoExchange}},
                    {{1, std::errc::no_such_file_or_directory}},
                    false,
                    InstallErrorKind::FileSystem,
                    "1.0.0",
                    0},
        FailureCase{"NoExchangeMoveInFailsAndTheOldBundleComesBack",
                    {},
                    {{1, kNoExchange}},
                    {{2, kIo}},
                    false,
                    InstallErrorKind::FileSystem,
                    "1.0.0",
                    0},
        FailureCase{"FolderNotWritableAndTheUserRefuses",
                    {{1, kDenied}},
                    {},
                    {},
                    false,
                    InstallErrorKind::MoveFailed,
                    "1.0.0",
                    1},
        FailureCase{"FolderNotPermittedAndTheUserAgrees",
                    {{1, kNotPermitted}},
                    {},
                    {},
                    true,
                    std::nullopt,
                    "2.0.0",
                    1},
        FailureCase{"ExchangeDeniedAndTheUserRefuses",
                    {},
                    {{1, kDenied}},
                    {},
                    false,
                    InstallErrorKind::MoveFailed,
                    "1.0.0",
                    1},
        FailureCase{"NoExchangeRenameDeniedAndTheUserAgrees",
                    {},
                    {{1, kNoExchange}},
                    {{1, kDenied}},
                    true,
                    std::nullopt,
                    "2.0.0",
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

// The message is fixed, but the code keeps the error that led to the prompt, so the cause is not
// lost when the user refuses.
TEST_F(InstallSwap, RefusedPrivilegedReplacementGivesTheFixedMessage) {
  files.failing_temp_dirs = {{1, std::errc::permission_denied}};
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Failed to move the new app into place");
  EXPECT_EQ(result.error().code, std::make_error_code(std::errc::permission_denied));
}

TEST_F(InstallSwap, WhenEvenTheRestoreFailsThePreviousAppIsKeptAndNamed) {
  files.failing_exchanges = {{1, kNoExchange}};
  // Rename 1 succeeds and takes the old bundle away; 2, the move into place, and 3, the way back,
  // both fail. Nothing is then left at the install location, and the backup is the only copy of
  // the old version.
  files.failing_renames = {{2, kIo}, {3, kIo}};
  auto result = run();
  ASSERT_FALSE(result.has_value());
  const std::string& message = result.error().message;
  const auto kept_at = message.find("is kept at ");
  ASSERT_NE(kept_at, std::string::npos) << message;
  // Takes everything up to the end of the message, so the path has to be the last thing in it.
  const fs::path kept = message.substr(kept_at + std::string("is kept at ").size());
  EXPECT_EQ(kept.filename(), "current_app");
  // The backup's staging folder is therefore not cleaned up in this case, which is why
  // expect_no_staging_left() is not called here.
  EXPECT_EQ(kept.parent_path().parent_path(), installed.parent_path());
  EXPECT_EQ(read_file(kept / "share" / "version.txt"), "1.0.0") << "the previous app still exists";
}

// A tmpfs /tmp (another file system than the bundle's) plays no part in the installation.
TEST_F(InstallSwap, TemporaryFolderOnAnotherFileSystemDoesNotMatterAndPkexecIsReached) {
  struct stat shm{}, here{};
  // Different device numbers prove two file systems. Without them the test would pass without
  // showing anything, so it is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  TempDir other_fs("/dev/shm");
  SystemFileOps real;
  InstallEnvironment env{real, privileged, other_fs.path(), is_application_bundle};

  ASSERT_TRUE(install_package({package, "c2lnbmF0dXJl", "2.1.0"}, installed, env).has_value());

  // The package decides the version: it holds 2.0.0 although 2.1.0 was passed with it.
  EXPECT_EQ(installed_version(), "2.0.0");
  EXPECT_TRUE(is_empty_dir(other_fs.path()));
  EXPECT_EQ(privileged.calls, 0);

  // A folder the user may not write still reaches the privileged side: the package file
  // waits on the other file system, and the helper copies it rather than renaming it.
  files.failing_temp_dirs = {{1, std::errc::permission_denied}};
  // The first installation went through another object, so files has counted nothing yet and its
  // first make_temp_dir is the one that is denied.
  InstallEnvironment denied{files, privileged, other_fs.path(), is_application_bundle};
  auto refused = install_package({package, "c2lnbmF0dXJl", "2.1.0"}, installed, denied);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, InstallErrorKind::MoveFailed);
  EXPECT_EQ(privileged.calls, 1);
  EXPECT_EQ(privileged.seen.package_file.parent_path().parent_path(), other_fs.path());
  EXPECT_TRUE(is_empty_dir(other_fs.path()));
}

TEST_F(InstallSwap, PackageThatIsNotABundleOfThisAppIsRefused) {
  // The empty identifier stands for a package without any marker file, the other for a marker that
  // names a different application.
  for (const std::string identifier : {"", "org.other.app"}) {
    TempDir src;
    fs::create_directories(src / "Other");
    write_file(src / "Other" / "dorvi", "other");
    if (!identifier.empty()) write_file(src / "Other" / ".dorvi-bundle", identifier + "\n");
    package = make_package(src.path(), "Other", src / "pkg.tar.gz");

    auto result = run();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::NotABundle);
    // The refusal comes before the swap, and the staging folders made for unpacking are gone
    // again.
    EXPECT_EQ(installed_version(), "1.0.0");
    expect_no_staging_left();
  }
}

// Records every call and performs none, so a wrong answer cannot damage the machine.
class InertFileOps final : public FileOps {
 public:
  int calls = 0;
  std::error_code rename(const fs::path&, const fs::path&) override { return fail(); }
  std::error_code remove_all(const fs::path&) override { return fail(); }
  // Answers yes so that a caller asking first is not turned away by a missing path; the call still
  // counts.
  bool exists(const fs::path&) override { return ++calls, true; }
  std::expected<fs::path, std::error_code> make_temp_dir(const fs::path&,
                                                         std::string_view) override {
    return std::unexpected(fail());
  }
  std::error_code touch(const fs::path&) override { return fail(); }
  std::error_code exchange(const fs::path&, const fs::path&) override { return fail(); }

 private:
  // This is the error that elsewhere leads to the privileged side. A location that slipped past
  // the check would thus show up in the count of privileged calls as well as in this one.
  std::error_code fail() {
    ++calls;
    return std::make_error_code(std::errc::operation_not_permitted);
  }
};

TEST(InstallLocationCheck, OnlyARealBundleIsEverReplaced) {
  TempDir dir;
  make_bundle(dir / "bundle", "1.0.0");
  // Each location lacks one thing: this one has an executable but no marker, "foreign" has a
  // marker of another application, and "marker-link" reaches a valid marker only through a
  // symbolic link.
  write_file(dir / "loose" / "dorvi", "binary", fs::perms(0755));
  make_bundle(dir / "foreign", "1.0.0", "org.other.app");
  write_file(dir / "marker-link" / "dorvi", "binary");
  fs::create_symlink(dir / "bundle" / ".dorvi-bundle", dir / "marker-link" / ".dorvi-bundle");

  EXPECT_TRUE(is_application_bundle(dir / "bundle"));
  for (const fs::path& location : {fs::path("/usr/bin"), dir / "loose", dir / "foreign",
                                   dir / "marker-link", dir / "missing"}) {
    EXPECT_FALSE(is_application_bundle(location)) << location;
    InertFileOps files;
    FakePrivileged privileged;
    InstallEnvironment env{files, privileged, dir.path(), is_application_bundle};
    // The empty package does not matter, because the location is judged first. A bad package gives
    // the same error kind, so the path in the message is what shows that the location was refused.
    auto result = install_package({}, location, env);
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

TEST_P(InstallLocationRule, DerivesTheDirectoryThatAnUpdateReplaces) {
  // Works on the path's text: the locations in the table need not exist on the machine that runs
  // the test.
  auto result = install_location_for(GetParam().executable);
  if (std::string(GetParam().location).empty()) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Failed to determine updater package extract path.");
  } else {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->string(), GetParam().location);
  }
}

// Inside an .app the location is three levels above the executable's name, so Name, MacOS and
// Contents drop away; otherwise it is the folder holding the executable. Spaces and quotes pass
// through unchanged. A bare "dorvi" has no folder to derive and gives the error.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallLocationRule,
    ::testing::Values(
        LocationCase{"/Applications/Name.app/Contents/MacOS/Name", "/Applications/Name.app"},
        LocationCase{"/Users/a b/Apps/It's \"Dorvi\".app/Contents/MacOS/Dorvi",
                     "/Users/a b/Apps/It's \"Dorvi\".app"},
        LocationCase{"/opt/Dorvi/dorvi", "/opt/Dorvi"},
        LocationCase{"/home/u/.local/share/Dorvi/dorvi", "/home/u/.local/share/Dorvi"},
        LocationCase{"/usr/bin/dorvi", "/usr/bin"}, LocationCase{"dorvi", ""}));

// Deriving a location does not say that it may be replaced. A caller needs both steps, or an
// executable in /usr/bin would put that whole directory up for replacement.
TEST(InstallLocationRule, UsrBinIsDerivedButRefusedAsABundle) {
  auto location = install_location_for("/usr/bin/dorvi");
  ASSERT_TRUE(location.has_value());
  EXPECT_FALSE(is_application_bundle(*location));
}

}  // namespace
}  // namespace dorvi::updates::install
