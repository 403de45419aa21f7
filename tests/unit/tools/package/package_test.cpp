// The Linux package as `make package` makes it, from this build's app: reproducible bytes,
// the layout the updater's own installer accepts as a bundle, desktop metadata that the
// desktop validators pass, and the per-user install and uninstall scripts.
//
// Packing the real app takes a while, so the package is made once for all cases
// (SetUpTestSuite) and this binary runs as one CTest test.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dorvi/build_settings.h"
#include "minisign_peer.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "updates/install/bundle.h"
#include "updates/install/file_ops.h"
#include "updates/install/install_package.h"
#include "updates/manifest/manifest.h"
#include "updates/verification/verify.h"

namespace dorvi::tools::testing {
namespace {

using namespace test_support;  // temporary folders, files and processes

namespace fs = std::filesystem;

constexpr const char* kEpoch = "1700000000";  // 2023-11-14T22:13:20Z
const std::string kIdentifier(dorvi::build::identifier);
const std::string kArchiveName =
    "Dorvi-" + std::string(dorvi::build::version) + "-linux-x86_64.tar.gz";

ProcessResult make_package(const fs::path& out, const std::string& umask) {
  // The second build runs under another umask: permission bits must not leak in.
  return run_process({"/bin/sh", "-c", "umask " + umask + " && exec \"$@\"", "sh",
                      DORVI_SOURCE_DIR "/tools/package/make-package", "--app", DORVI_APP_EXECUTABLE,
                      "--helper", DORVI_INSTALL_HELPER_TOOL, "--release-tool", DORVI_RELEASE_TOOL,
                      "--metadata", DORVI_PACKAGE_METADATA, "--out", out.string()},
                     {{"SOURCE_DATE_EPOCH", kEpoch}}, 300);
}

const std::string kDebName = "dorvi_" + std::string(dorvi::build::version) + "_amd64.deb";

ProcessResult make_deb(const fs::path& bundle, const fs::path& out, const std::string& umask) {
  return run_process({"/bin/sh", "-c", "umask " + umask + " && exec \"$@\"", "sh",
                      DORVI_SOURCE_DIR "/tools/package/make-deb", "--bundle", bundle.string(),
                      "--release-tool", DORVI_RELEASE_TOOL, "--out", out.string()},
                     {{"SOURCE_DATE_EPOCH", kEpoch}}, 300);
}

struct Entry {
  std::string path;
  mode_t type = 0;
  mode_t permissions = 0;
  la_int64_t uid = -1, gid = -1;
  time_t mtime = 0;
  std::string content;  // small regular files only
};

std::vector<Entry> read_archive(const fs::path& path) {
  std::vector<Entry> entries;
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 65536) != ARCHIVE_OK) {
    ADD_FAILURE() << archive_error_string(reader.get());
    return entries;
  }
  archive_entry* header = nullptr;
  while (archive_read_next_header(reader.get(), &header) == ARCHIVE_OK) {
    Entry e{archive_entry_pathname(header),
            archive_entry_filetype(header),
            archive_entry_perm(header),
            archive_entry_uid(header),
            archive_entry_gid(header),
            archive_entry_mtime(header),
            {}};
    if (e.type == AE_IFREG && archive_entry_size(header) < 4096) {
      e.content.resize(archive_entry_size(header));
      archive_read_data(reader.get(), e.content.data(), e.content.size());
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Every path under `root` with its type, relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> paths;
  if (!fs::exists(root)) return paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    paths.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  }
  return paths;
}

// Undoes the two escape layers of a desktop entry's Exec value for a single quoted
// argument: first the string escapes, then the quoting, then "%%".
std::string exec_argument(const std::string& value) {
  std::string unstring;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    unstring += value[i];
  }
  if (unstring.size() < 2 || unstring.front() != '"' || unstring.back() != '"')
    return "<not quoted>";
  std::string arg;
  for (std::size_t i = 1; i + 1 < unstring.size(); ++i) {
    if (unstring[i] == '\\')
      ++i;
    else if (unstring[i] == '%')
      ++i;
    arg += unstring[i];
  }
  return arg;
}

std::string exec_value(const fs::path& desktop_file) {
  const std::string text = read_file(desktop_file);
  const auto start = text.find("\nExec=");
  if (start == std::string::npos) return {};
  const auto end = text.find('\n', start + 1);
  return text.substr(start + 6, end - start - 6);
}

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir;
    first_ = make_package(*work_ / "first", "022");
    second_ = make_package(*work_ / "second", "077");
    if (first_.status == 0 && second_.status == 0) {
      first_deb_ = make_deb(*work_ / "first" / "Dorvi", *work_ / "deb-first", "022");
      second_deb_ = make_deb(*work_ / "second" / "Dorvi", *work_ / "deb-second", "077");
    }
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(first_.status, 0) << first_.err;
    ASSERT_EQ(second_.status, 0) << second_.err;
  }

  static fs::path archive() { return *work_ / "first" / kArchiveName; }
  static fs::path bundle() { return *work_ / "first" / "Dorvi"; }
  static std::string archive_bytes() { return read_file(archive()); }

  static fs::path deb() { return *work_ / "deb-first" / kDebName; }
  void expect_deb_made() {
    ASSERT_EQ(first_deb_.status, 0) << first_deb_.err;
    ASSERT_EQ(second_deb_.status, 0) << second_deb_.err;
  }

  static TempDir* work_;
  static ProcessResult first_, second_, first_deb_, second_deb_;
};
TempDir* PackageTest::work_ = nullptr;
ProcessResult PackageTest::first_, PackageTest::second_, PackageTest::first_deb_,
    PackageTest::second_deb_;

TEST_F(PackageTest, TwoBuildsWithTheSameSourceDateEpochAreByteIdentical) {
  const std::string second = read_file(*work_ / "second" / kArchiveName);
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(archive_bytes() == second) << "the archives differ";
}

TEST_F(PackageTest, ArchiveHoldsOneSortedBundleDirectoryWithFixedOwnersAndTimes) {
  const auto entries = read_archive(archive());
  ASSERT_FALSE(entries.empty());
  std::vector<std::string> paths;
  for (const auto& e : entries) {
    paths.push_back(e.path);
    EXPECT_TRUE(e.path == "Dorvi/" || e.path.starts_with("Dorvi/")) << e.path;
    EXPECT_EQ(e.uid, 0) << e.path;
    EXPECT_EQ(e.gid, 0) << e.path;
    EXPECT_EQ(e.mtime, std::stol(kEpoch)) << e.path;
    EXPECT_TRUE(e.type == AE_IFREG || e.type == AE_IFDIR) << e.path;
  }
  EXPECT_TRUE(std::ranges::is_sorted(paths));

  std::map<std::string, Entry> by_path;
  for (const auto& e : entries) by_path[e.path] = e;
  const std::map<std::string, mode_t> expected = {
      {"Dorvi/dorvi", 0755},
      {"Dorvi/.dorvi-bundle", 0644},
      {"Dorvi/.dorvi-version", 0644},
      {"Dorvi/tools/dorvi-install-helper", 0755},
      {"Dorvi/install.sh", 0755},
      {"Dorvi/uninstall.sh", 0755},
      {"Dorvi/icons/32x32.png", 0644},
      {"Dorvi/icons/128x128.png", 0644},
      {"Dorvi/icons/64x64.png", 0644},
      {"Dorvi/icons/128x128@2x.png", 0644},
      {"Dorvi/share/applications/" + kIdentifier + ".desktop", 0644},
      {"Dorvi/share/metainfo/" + kIdentifier + ".metainfo.xml", 0644},
  };
  for (const auto& [path, mode] : expected) {
    ASSERT_TRUE(by_path.contains(path)) << path;
    EXPECT_EQ(by_path[path].permissions, mode) << path;
  }
  EXPECT_EQ(by_path["Dorvi/.dorvi-bundle"].content, kIdentifier + "\n");
  // A running app reads the version of the bundle that replaced it here.
  EXPECT_EQ(by_path["Dorvi/.dorvi-version"].content, std::string(dorvi::build::version) + "\n");
  // The macOS and Windows icon files stay out of the Linux bundle.
  EXPECT_FALSE(by_path.contains("Dorvi/icons/icon.icns"));
  EXPECT_FALSE(by_path.contains("Dorvi/icons/icon.ico"));
  // The directory bundle beside the archive is the same tree.
  EXPECT_TRUE(updates::install::is_linux_bundle(bundle(), kIdentifier));
}

// The operator's whole road: sign with minisign, write the manifest with dorvi-release,
// then the app's reader, verifier and installer take the package.
TEST_F(PackageTest, SignedPackageIsReadVerifiedAndInstalledByTheAppsOwnUpdater) {
  updates::testing_support::MinisignPeer minisign;
  const std::string public_key = minisign.make_key("release");
  const std::string bytes = archive_bytes();
  minisign.sign("release", std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                updates::testing_support::SignMode::Prehashed, "version:9.0.0");
  const fs::path signature = *work_ / "package.minisig";
  write_file(signature, minisign.last_signature_file());

  auto made =
      run_process({DORVI_RELEASE_TOOL, "manifest", "--version", "9.0.0", "--platform",
                   "linux-x86_64", "https://dorvi.example/d/" + kArchiveName, signature.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  auto release = updates::read_manifest_text(made.out);
  ASSERT_TRUE(release) << release.error().message;
  const auto& entry = std::get<updates::PlatformMap>(release->platforms).at("linux-x86_64");
  const std::string announced = release->version.to_string();  // outlives the request's view
  const updates::VerifyRequest request{
      .package = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      .signature_base64 = entry.signature,
      .public_key_base64 = public_key,
      .announced_version = announced,
      .require_signed_version = true,
      .package_digest = std::nullopt,
  };
  auto verified = updates::verify_package(request);
  ASSERT_TRUE(verified) << verified.error().message;

  // An installed bundle of this app, replaced by the package's bundle.
  TempDir place;
  const fs::path installed = place / "Dorvi";
  write_file(installed / ".dorvi-bundle", kIdentifier + "\n");
  write_file(installed / "dorvi", "old version");
  write_file(installed / "left-over", "only in the old version");
  updates::install::SystemFileOps files;
  struct NoPrivileges : updates::install::PrivilegedReplacer {
    bool replace(const updates::install::PrivilegedRequest&) override { return false; }
  } no_privileges;
  updates::install::InstallEnvironment env{files, no_privileges, place.path(),
                                           updates::install::is_application_bundle};
  auto installed_ok = updates::install::install_package(
      {std::as_bytes(std::span(bytes.data(), bytes.size()))}, installed, env);
  ASSERT_TRUE(installed_ok) << installed_ok.error().message;

  EXPECT_TRUE(updates::install::is_application_bundle(installed));
  EXPECT_FALSE(fs::exists(installed / "left-over"));
  EXPECT_EQ(read_file(installed / "dorvi"), read_file(DORVI_APP_EXECUTABLE));
  for (const char* executable :
       {"dorvi", "tools/dorvi-install-helper", "install.sh", "uninstall.sh"}) {
    EXPECT_EQ(fs::status(installed / executable).permissions() & fs::perms::all, fs::perms(0755))
        << executable;
  }
  EXPECT_EQ(tree(installed), tree(bundle()));
}

TEST_F(PackageTest, DesktopEntryAndAppStreamMetadataPassTheValidators) {
  const fs::path desktop = bundle() / "share/applications" / (kIdentifier + ".desktop");
  const fs::path metainfo = bundle() / "share/metainfo" / (kIdentifier + ".metainfo.xml");
  auto desktop_check = run_process({"desktop-file-validate", desktop.string()});
  EXPECT_EQ(desktop_check.status, 0) << desktop_check.out << desktop_check.err;
  EXPECT_EQ(desktop_check.out + desktop_check.err, "");
  auto appstream_check =
      run_process({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()});
  EXPECT_EQ(appstream_check.status, 0) << appstream_check.out << appstream_check.err;
  EXPECT_EQ(appstream_check.out.find("W: "), std::string::npos) << appstream_check.out;
  EXPECT_EQ(appstream_check.out.find("E: "), std::string::npos) << appstream_check.out;

  const std::string meta = read_file(metainfo);
  EXPECT_NE(meta.find("<id>" + kIdentifier + "</id>"), std::string::npos);
  EXPECT_NE(meta.find("<release version=\"" + std::string(dorvi::build::version) +
                      "\" date=\"2023-11-14\"/>"),
            std::string::npos)
      << meta;
  const std::string entry = read_file(desktop);
  EXPECT_NE(entry.find("\nIcon=" + kIdentifier + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nStartupWMClass=" + kIdentifier + "\n"), std::string::npos) << entry;
}

TEST_F(PackageTest, UserInstallRegistersTheAppAndUninstallRemovesExactlyThat) {
  TempDir home;
  // A data folder whose path needs every escape of a desktop entry's Exec key.
  const fs::path data = home / "data dir \"q\" $HOME `x` \\ 100%";
  write_file(data / "applications" / "other.desktop", "[Desktop Entry]\n");
  fs::create_directories(data / "icons" / "hicolor" / "32x32" / "apps");
  const auto before = tree(home.path());
  const std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", data.string()}};

  auto installed = run_process({(bundle() / "install.sh").string()}, env);
  ASSERT_EQ(installed.status, 0) << installed.err;
  const fs::path app_dir = data / kIdentifier / "Dorvi";
  const fs::path entry = data / "applications" / (kIdentifier + ".desktop");
  EXPECT_TRUE(updates::install::is_linux_bundle(app_dir, kIdentifier));
  for (const char* size : {"32x32", "64x64", "128x128", "256x256"}) {
    EXPECT_TRUE(
        fs::is_regular_file(data / "icons/hicolor" / size / "apps" / (kIdentifier + ".png")))
        << size;
  }
  auto valid = run_process({"desktop-file-validate", entry.string()});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_EQ(exec_argument(exec_value(entry)), (app_dir / "dorvi").string()) << exec_value(entry);

  // Installing again replaces the bundle and keeps one record.
  auto again = run_process({(bundle() / "install.sh").string()}, env);
  ASSERT_EQ(again.status, 0) << again.err;

  auto removed = run_process({(app_dir / "uninstall.sh").string()}, env);
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(tree(home.path()), before);
}

struct AppRun {
  std::set<std::string> kept;  // what the data folder held when the app was stopped
  ProcessResult uninstall;     // `uninstall.sh --purge` run while the app still ran
};

// Runs the installed app in a private X server and D-Bus session until the web engine has
// written the user's data into `data_dir` (anything besides the installer's own entries),
// runs the bundle's `uninstall.sh --purge` from outside that session while the app still
// runs, then stops the app.
AppRun run_app_until_it_keeps_data(const fs::path& executable, const fs::path& data_dir,
                                   const std::map<std::string, std::string>& env) {
  const char* script = R"sh(
    timeout -k 5 60 xvfb-run -a dbus-run-session -- "$1" >/dev/null 2>&1 &
    app=$!
    i=0
    while [ $i -lt 450 ]; do
      [ -n "$(ls -A "$2" 2>/dev/null | grep -v -x -e Dorvi -e installed-files)" ] && break
      sleep 0.2
      i=$((i + 1))
    done
    "$(dirname "$1")/uninstall.sh" --purge
    echo "status $?"
    kill -TERM $app 2>/dev/null
    wait $app
    exit 0)sh";
  auto ran = run_process({"/bin/sh", "-c", script, "sh", executable.string(), data_dir.string()},
                         env, 120);
  EXPECT_EQ(ran.status, 0) << ran.err;
  AppRun run;
  const auto status = ran.out.rfind("status ");
  run.uninstall.status = status == std::string::npos ? -1 : std::stoi(ran.out.substr(status + 7));
  run.uninstall.out = ran.out.substr(0, status);
  run.uninstall.err = ran.err;
  for (const auto& path : tree(data_dir)) {
    if (!path.starts_with("Dorvi/") && path != "installed-files") run.kept.insert(path);
  }
  return run;
}

// The road of a new user: install, run the app (it keeps its data beside the bundle; an
// uninstall while it runs is refused), uninstall, install again, and finally uninstall with
// --purge.
TEST_F(PackageTest, InstallRunUninstallAndInstallAgainKeepTheUsersDataUntilPurged) {
  TempDir home;
  const std::map<std::string, std::string> env{
      {"HOME", home.path().string()}, {"XDG_DATA_HOME", ""},  {"XDG_CACHE_HOME", ""},
      {"XDG_CONFIG_HOME", ""},        {"XDG_STATE_HOME", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
  const fs::path data = home / ".local/share";
  const fs::path app_data = data / kIdentifier;
  const fs::path app_dir = app_data / "Dorvi";

  auto installed = run_process({(bundle() / "install.sh").string()}, env);
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_NE(installed.out.find("Installed Dorvi in " + app_dir.string()), std::string::npos)
      << installed.out;

  const auto run = run_app_until_it_keeps_data(app_dir / "dorvi", app_data, env);
  const auto& user_data = run.kept;
  ASSERT_FALSE(user_data.empty()) << "the app wrote no data into " << app_data;
  EXPECT_EQ(run.uninstall.status, 1) << run.uninstall.out << run.uninstall.err;
  EXPECT_NE(run.uninstall.err.find("is running. Quit it"), std::string::npos) << run.uninstall.err;
  EXPECT_NE(run.uninstall.err.find("Nothing was removed."), std::string::npos);
  EXPECT_TRUE(fs::exists(app_dir / "dorvi"));
  EXPECT_TRUE(fs::exists(data / "applications" / (kIdentifier + ".desktop")));
  // The window state the app keeps when it closes (a kill leaves none; write one here).
  const fs::path state = home / ".local/state" / kIdentifier;
  write_file(state / "main-window.ini", "[window]\nwidth=1400\n");

  auto removed = run_process({(app_dir / "uninstall.sh").string()}, env);
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_NE(removed.out.find("data was kept in " + app_data.string()), std::string::npos)
      << removed.out;
  EXPECT_FALSE(fs::exists(app_dir));
  EXPECT_FALSE(fs::exists(data / "applications" / (kIdentifier + ".desktop")));
  EXPECT_EQ(tree(app_data), user_data);
  EXPECT_TRUE(fs::exists(state / "main-window.ini")) << "kept without --purge";

  auto again = run_process({(bundle() / "install.sh").string()}, env);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(updates::install::is_linux_bundle(app_dir, kIdentifier));
  for (const auto& path : user_data) EXPECT_TRUE(fs::exists(app_data / path)) << path;

  auto purged = run_process({(app_dir / "uninstall.sh").string(), "--purge"}, env);
  ASSERT_EQ(purged.status, 0) << purged.err;
  EXPECT_NE(purged.out.find("and your Dorvi data"), std::string::npos) << purged.out;
  EXPECT_FALSE(fs::exists(app_data));
  EXPECT_FALSE(fs::exists(home / ".cache" / kIdentifier));
  EXPECT_FALSE(fs::exists(state));
  // Only what the app itself made outside its own folders may remain (for example the
  // desktop's settings caches); everything the scripts made is gone.
  for (const auto& path : tree(home.path())) {
    EXPECT_EQ(path.find(kIdentifier), std::string::npos) << path;
  }
}

// Installing a newer package over an installed one replaces the bundle and nothing else:
// the user's data, and the record of what the first install made, stay.
TEST_F(PackageTest, UpgradeInstallReplacesTheBundleAndKeepsTheData) {
  TempDir home;
  const fs::path data = home / "share";
  const std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", data.string()},
                                               {"XDG_CACHE_HOME", (home / "cache").string()}};
  const fs::path app_data = data / kIdentifier;
  const fs::path app_dir = app_data / "Dorvi";
  auto first = run_process({(bundle() / "install.sh").string()}, env);
  ASSERT_EQ(first.status, 0) << first.err;
  write_file(app_data / "storage" / "local.db", "the user's session");
  write_file(home / "cache" / kIdentifier / "cache.bin", "cached");
  write_file(app_dir / "left-over", "only in the old version");

  // The newer package: the same bundle with a changed executable.
  TempDir newer_place;
  const fs::path newer = newer_place / "Dorvi";
  fs::copy(bundle(), newer, fs::copy_options::recursive);
  write_file(newer / "dorvi", "#!/bin/sh\necho newer\n");
  auto upgraded = run_process({(newer / "install.sh").string()}, env);
  ASSERT_EQ(upgraded.status, 0) << upgraded.err;
  EXPECT_NE(upgraded.out.find("your data was kept"), std::string::npos) << upgraded.out;
  EXPECT_EQ(read_file(app_dir / "dorvi"), "#!/bin/sh\necho newer\n");
  EXPECT_FALSE(fs::exists(app_dir / "left-over"));
  EXPECT_EQ(read_file(app_data / "storage" / "local.db"), "the user's session");

  // Without --purge the data stays; with it (even after the uninstall) it goes.
  auto removed = run_process({(app_dir / "uninstall.sh").string()}, env);
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(read_file(app_data / "storage" / "local.db"), "the user's session");
  EXPECT_EQ(tree(app_data), (std::set<std::string>{"storage/", "storage/local.db"}));
  auto purged = run_process({(bundle() / "uninstall.sh").string(), "--purge"}, env);
  ASSERT_EQ(purged.status, 0) << purged.err;
  EXPECT_NE(purged.out.find("removed its data"), std::string::npos) << purged.out;
  // Only the two empty top folders are left: the data folder made by the first install was
  // kept for the data at the uninstall, and the test made the cache folder itself.
  EXPECT_EQ(tree(home.path()), (std::set<std::string>{"cache/", "share/"}));

  auto nothing_left = run_process({(bundle() / "uninstall.sh").string(), "--purge"}, env);
  EXPECT_NE(nothing_left.status, 0);
  EXPECT_NE(nothing_left.err.find("is not installed"), std::string::npos) << nothing_left.err;
  auto bad_argument = run_process({(bundle() / "uninstall.sh").string(), "--purgee"}, env);
  EXPECT_EQ(bad_argument.status, 2) << bad_argument.err;
}

// Another copy of this build that runs (it holds the app's name on the session bus) stops
// the uninstall too; once it has quit, the uninstall goes ahead.
TEST_F(PackageTest, UninstallRefusesWhileTheAppsNameIsHeldOnTheSessionBus) {
  TempDir home;
  const fs::path data = home / "share";
  const std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", data.string()}};
  auto installed = run_process({(bundle() / "install.sh").string()}, env);
  ASSERT_EQ(installed.status, 0) << installed.err;
  const fs::path uninstall = data / kIdentifier / "Dorvi" / "uninstall.sh";

  const char* script = R"sh(
    /usr/bin/python3 -m dbusmock --session "$1" /other/copy org.example.Copy >/dev/null 2>&1 &
    copy=$!
    gdbus wait --session --timeout 20 "$1" || echo "the name never came"
    "$2"
    echo "status $?"
    kill $copy
    wait $copy
    exit 0)sh";
  auto during = run_process(
      {"dbus-run-session", "--", "/bin/sh", "-c", script, "sh", kIdentifier, uninstall.string()},
      env, 60);
  EXPECT_NE(during.out.find("status 1"), std::string::npos) << during.out << during.err;
  EXPECT_NE(during.err.find("is running. Quit it"), std::string::npos) << during.err;
  EXPECT_TRUE(fs::exists(uninstall));

  auto after = run_process({uninstall.string()}, env);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_FALSE(fs::exists(uninstall));
}

// A bundle whose programs need libraries the system lacks installs nothing and says which
// ones and how to get them; the check reads the programs on disk, whichever of the two it is.
TEST_F(PackageTest, UserInstallRefusesWhenTheSystemLacksLibrariesAndNamesThem) {
  for (const char* program : {"dorvi", "tools/dorvi-install-helper"}) {
    SCOPED_TRACE(program);
    TempDir place;
    const fs::path copy = place / "Dorvi";
    fs::copy(bundle(), copy, fs::copy_options::recursive);
    fs::copy_file(DORVI_MISSING_LIBRARIES_FIXTURE, copy / program,
                  fs::copy_options::overwrite_existing);
    TempDir home;
    const auto before = tree(home.path());
    auto installed = run_process({(copy / "install.sh").string()},
                                 {{"HOME", home.path().string()}, {"XDG_DATA_HOME", ""}});
    EXPECT_EQ(installed.status, 1) << installed.out << installed.err;
    EXPECT_EQ(installed.out, "");
    for (const char* expected :
         {"lacks libraries it needs", "  libdorvi-nowhere.so.1\n", "  libwebkitgtk-6.0.so.999\n",
          "sudo apt install libwebkitgtk-6.0-4\n", "sudo dnf install webkitgtk6.0\n",
          "hold: libdorvi-nowhere.so.1\n"}) {
      EXPECT_NE(installed.err.find(expected), std::string::npos) << expected << "\n"
                                                                 << installed.err;
    }
    EXPECT_EQ(tree(home.path()), before);
  }
}

// Where the system refuses the user namespaces that the web engine's sandbox is made of, the
// app could only say so at its start: install.sh says it at once, and installs all the same.
// The refusal here is an administrator's (no further user namespace may be made).
TEST_F(PackageTest, UserInstallSaysWhenTheSystemRefusesTheSandboxsUserNamespaces) {
  const char* refusing =
      "echo 0 > /proc/sys/user/max_user_namespaces 2>/dev/null || exit 77; exec \"$@\"";
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "allowed");
    TempDir home;
    const std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                                 {"XDG_DATA_HOME", ""}};
    std::vector<std::string> argv{(bundle() / "install.sh").string()};
    if (refused) {
      argv.insert(argv.begin(),
                  {"unshare", "--user", "--map-root-user", "--", "/bin/sh", "-c", refusing, "sh"});
    }
    auto installed = run_process(argv, env);
    if (installed.status == 77 || (refused && installed.err.find("unshare failed") == 0)) {
      GTEST_SKIP() << "this machine refuses the test's own user namespace";
    }
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.err.find("refuses the user namespaces") != std::string::npos, refused)
        << installed.err;
    EXPECT_EQ(installed.err.find("install Dorvi from its .deb package") != std::string::npos,
              refused)
        << installed.err;
    EXPECT_TRUE(updates::install::is_linux_bundle(home / ".local/share" / kIdentifier / "Dorvi",
                                                  kIdentifier));
  }
}

// A bundle folder that another hand put where the bundle goes is never replaced.
TEST_F(PackageTest, UserInstallRefusesABundleFolderItDidNotMake) {
  TempDir home;
  const fs::path data = home / "share";
  const std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", data.string()}};
  write_file(data / kIdentifier / "Dorvi" / "notes.txt", "mine");
  auto installed = run_process({(bundle() / "install.sh").string()}, env);
  EXPECT_NE(installed.status, 0);
  EXPECT_NE(installed.err.find("was not installed by this script"), std::string::npos)
      << installed.err;
  EXPECT_EQ(read_file(data / kIdentifier / "Dorvi" / "notes.txt"), "mine");
}

TEST_F(PackageTest, UserInstallNeverOverwritesAFileItDidNotCreate) {
  TempDir home;
  const fs::path data = home / "share";
  const fs::path foreign_entry = data / "applications" / (kIdentifier + ".desktop");
  write_file(foreign_entry, "[Desktop Entry]\nName=Someone else's\n");
  const auto before = tree(home.path());
  const std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", data.string()}};
  auto installed = run_process({(bundle() / "install.sh").string()}, env);
  EXPECT_NE(installed.status, 0);
  EXPECT_NE(installed.err.find("was not installed by this script"), std::string::npos)
      << installed.err;
  EXPECT_EQ(read_file(foreign_entry), "[Desktop Entry]\nName=Someone else's\n");
  EXPECT_EQ(tree(home.path()), before);

  auto not_installed = run_process({(bundle() / "uninstall.sh").string()}, env);
  EXPECT_NE(not_installed.status, 0);
  EXPECT_NE(not_installed.err.find("is not installed"), std::string::npos) << not_installed.err;
  EXPECT_TRUE(fs::exists(foreign_entry));
}

// The .deb (`make deb`), from the same bundle.

TEST_F(PackageTest, DebIsReproducibleAndLintianFindsNoErrorOrWarning) {
  expect_deb_made();
  const std::string second = read_file(*work_ / "deb-second" / kDebName);
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(read_file(deb()) == second) << "the two .deb files differ";
  // Overridden tags carry their reason in tools/package/deb/lintian-overrides.
  auto lint =
      run_process({"lintian", "--no-cfg", "--fail-on", "error,warning", deb().string()}, {}, 300);
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
  EXPECT_EQ(lint.out.find("W: "), std::string::npos) << lint.out;
}

// A gpg home with one signing key, for the .deb that adds the app's APT repository.
class AptKey {
 public:
  AptKey() {
    fs::permissions(home_.path(), fs::perms::owner_all);
    auto made = gpg({"--passphrase", "", "--quick-gen-key", "Dorvi releases <r@dorvi.test>",
                     "ed25519", "sign", "never"});
    EXPECT_EQ(made.status, 0) << made.err;
  }
  ~AptKey() { (void)run_process({"gpgconf", "--kill", "gpg-agent"}, env()); }
  AptKey(const AptKey&) = delete;
  AptKey& operator=(const AptKey&) = delete;

  // The key exported as `options` say ("--export", "--armor", "--export-secret-keys").
  fs::path exported(const std::vector<std::string>& options, const std::string& name) {
    const fs::path file = files_ / name;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--output", file.string(), "r@dorvi.test"});
    auto done = gpg(args);
    EXPECT_EQ(done.status, 0) << done.err;
    return file;
  }

 private:
  std::map<std::string, std::string> env() const { return {{"GNUPGHOME", home_.path().string()}}; }
  ProcessResult gpg(std::vector<std::string> args) const {
    args.insert(args.begin(), {"gpg", "--batch", "--no-tty"});
    return run_process(args, env());
  }
  TempDir home_;
  TempDir files_;
};

ProcessResult make_deb_with_apt_source(const fs::path& bundle, const fs::path& out,
                                       const std::string& repository, const fs::path& keyring) {
  return run_process({DORVI_SOURCE_DIR "/tools/package/make-deb", "--bundle", bundle.string(),
                      "--release-tool", DORVI_RELEASE_TOOL, "--apt-repository", repository,
                      "--apt-keyring", keyring.string(), "--out", out.string()},
                     {{"SOURCE_DATE_EPOCH", kEpoch}}, 300);
}

// Built with DORVI_APT_REPOSITORY, the .deb adds the repository as a deb822 source that
// trusts the repository's key alone; both files are conffiles, so `apt remove` leaves them
// together (a source without its keyring would make apt update fail) and purge takes both.
TEST_F(PackageTest, DebBuiltWithAnAptRepositoryAddsItsSourceAndKeyringAsConffiles) {
  AptKey key;
  const fs::path armored = key.exported({"--export", "--armor"}, "public.asc");
  const fs::path binary = key.exported({"--export"}, "public.gpg");
  TempDir out;
  auto made =
      make_deb_with_apt_source(bundle(), out.path(), "https://apt.dorvi.test/desktop/apt", armored);
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path deb = out / kDebName;

  TempDir tree;
  ASSERT_EQ(run_process({"dpkg-deb", "--raw-extract", deb.string(), tree.path().string()}).status,
            0);
  const std::string sources_path = "etc/apt/sources.list.d/" + kIdentifier + ".sources";
  const std::string keyring_path = "usr/share/keyrings/" + kIdentifier + ".gpg";
  const std::string sources = read_file(tree / sources_path);
  for (const std::string& line : std::vector<std::string>{
           "\nTypes: deb\n", "\nURIs: https://apt.dorvi.test/desktop/apt\n", "\nSuites: stable\n",
           "\nComponents: main\n", "\nArchitectures: amd64\n",
           "\nSigned-By: /" + keyring_path + "\n"}) {
    EXPECT_NE(sources.find(line), std::string::npos) << line << "\n" << sources;
  }
  // The armored export is installed in the binary form apt reads under a .gpg name.
  EXPECT_EQ(read_file(tree / keyring_path), read_file(binary));
  EXPECT_EQ(read_file(tree / "DEBIAN/conffiles"), "/" + sources_path + "\n/" + keyring_path + "\n");

  // Overridden tags carry their reason in tools/package/deb/lintian-overrides-apt-source.
  auto lint =
      run_process({"lintian", "--no-cfg", "--fail-on", "error,warning", deb.string()}, {}, 300);
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;

  // dpkg in a root of its own: remove keeps both, purge takes both.
  TempDir root;
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  write_file(root / "var/lib/dpkg/status", "");
  const std::string root_option = "--root=" + root.path().string();
  const std::map<std::string, std::string> path{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  auto dpkg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"dpkg", root_option, "--force-not-root", "--force-depends",
                               "--force-script-chrootless"});
    return run_process(args, path, 120);
  };
  auto installed = dpkg({"--install", deb.string()});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_EQ(read_file(root / sources_path), sources);
  auto removed = dpkg({"--remove", "dorvi"});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_FALSE(fs::exists(root / "opt" / kIdentifier));
  EXPECT_TRUE(fs::exists(root / sources_path));
  EXPECT_TRUE(fs::exists(root / keyring_path));
  auto purged = dpkg({"--purge", "dorvi"});
  ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
  EXPECT_FALSE(fs::exists(root / sources_path));
  EXPECT_FALSE(fs::exists(root / keyring_path));

  // Without the setting, nothing of it is in the package.
  TempDir plain;
  ASSERT_EQ(run_process({"dpkg-deb", "--raw-extract", this->deb().string(), plain.path().string()})
                .status,
            0);
  EXPECT_FALSE(fs::exists(plain / "etc"));
  EXPECT_FALSE(fs::exists(plain / "usr/share/keyrings"));
  EXPECT_FALSE(fs::exists(plain / "DEBIAN/conffiles"));
}

// A secret key would be handed to every user with the package; a URL that is no https
// folder would go into the source as it is.
TEST_F(PackageTest, DebRefusesASecretKeyAndAnythingButAnHttpsRepositoryUrl) {
  AptKey key;
  const fs::path public_key = key.exported({"--export"}, "public.gpg");
  const fs::path secret_key = key.exported({"--export-secret-keys", "--armor"}, "secret.asc");
  TempDir files;
  write_file(files / "not-a-key", "hello\n");
  const struct {
    const char* name;
    std::string repository;
    fs::path keyring;
    std::string message;
  } cases[] = {
      {"secret key", "https://dorvi.test/apt", secret_key, "holds a secret key"},
      {"no key", "https://dorvi.test/apt", files / "not-a-key", "is no OpenPGP key"},
      {"plain http", "http://dorvi.test/apt", public_key, "must be an https URL"},
      {"a second field", "https://dorvi.test/apt\nTrusted: yes", public_key,
       "must be an https URL"},
      {"an option", "https://dorvi.test/apt [trusted=yes]", public_key, "must be an https URL"},
  };
  for (const auto& c : cases) {
    TempDir out;
    auto made = make_deb_with_apt_source(bundle(), out.path(), c.repository, c.keyring);
    EXPECT_NE(made.status, 0) << c.name;
    EXPECT_NE(made.err.find(c.message), std::string::npos) << c.name << "\n" << made.err;
    EXPECT_TRUE(fs::is_empty(out.path())) << c.name;
  }
}

TEST_F(PackageTest, DebDeclaresWhatTheAppLoadsAndLaysOutTheSystemFiles) {
  expect_deb_made();
  auto fields = run_process(
      {"dpkg-deb", "--field", deb().string(), "Package", "Version", "Architecture", "Depends"});
  ASSERT_EQ(fields.status, 0) << fields.err;
  for (const std::string& expected : std::vector<std::string>{
           "Package: dorvi\n", "Version: " + std::string(dorvi::build::version) + "\n",
           "Architecture: amd64\n", "libwebkitgtk-6.0-4", "libgtk-4-1", "libsodium23", "libcurl4",
           "libarchive13", "glib-networking", "gstreamer1.0-plugins-good"}) {
    EXPECT_NE(fields.out.find(expected), std::string::npos) << expected << "\n" << fields.out;
  }

  TempDir tree;
  auto extracted = run_process({"dpkg-deb", "--extract", deb().string(), tree.path().string()});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  const fs::path bundle_dir = tree / "opt" / kIdentifier / "Dorvi";
  EXPECT_TRUE(updates::install::is_linux_bundle(bundle_dir, kIdentifier));
  EXPECT_EQ(read_file(bundle_dir / ".dorvi-bundle"), kIdentifier + "\ndeb\n");
  EXPECT_EQ(fs::read_symlink(tree / "usr/bin/dorvi"), "/opt/" + kIdentifier + "/Dorvi/dorvi");
  // The executable says it is a deb install (its platform key is linux-x86_64-deb); the
  // per-user scripts stay out.
  const std::string executable = read_file(bundle_dir / "dorvi");
  EXPECT_NE(executable.find("DORVI_PACKAGE_KIND_MARK_DEB"), std::string::npos);
  EXPECT_EQ(executable.find("DORVI_PACKAGE_KIND_MARK_UNK"), std::string::npos);
  EXPECT_FALSE(fs::exists(bundle_dir / "install.sh"));
  EXPECT_FALSE(fs::exists(bundle_dir / "uninstall.sh"));
  for (const std::string& path :
       std::vector<std::string>{"usr/share/applications/" + kIdentifier + ".desktop",
                                "usr/share/metainfo/" + kIdentifier + ".metainfo.xml",
                                "usr/share/icons/hicolor/32x32/apps/" + kIdentifier + ".png",
                                "usr/share/icons/hicolor/256x256/apps/" + kIdentifier + ".png",
                                std::string("usr/share/doc/dorvi/copyright"),
                                std::string("usr/share/man/man1/dorvi.1.gz")}) {
    EXPECT_TRUE(fs::is_regular_file(tree / path)) << path;
  }
  auto desktop_check =
      run_process({"desktop-file-validate",
                   (tree / "usr/share/applications" / (kIdentifier + ".desktop")).string()});
  EXPECT_EQ(desktop_check.status, 0) << desktop_check.out << desktop_check.err;

  // The password prompt names the update, in the four languages, for exactly the helper.
  const std::string policy =
      read_file(tree / "usr/share/polkit-1/actions" / (kIdentifier + ".policy"));
  for (const std::string& expected : std::vector<std::string>{
           "<annotate key=\"org.freedesktop.policykit.exec.path\">/opt/" + kIdentifier +
               "/Dorvi/tools/dorvi-install-helper</annotate>",
           std::string("<message>Authentication is required to update Dorvi</message>"),
           std::string("<message xml:lang=\"de\">"), std::string("<message xml:lang=\"hu\">"),
           std::string("<message xml:lang=\"tr\">"), std::string("<allow_active>auth_admin<")}) {
    EXPECT_NE(policy.find(expected), std::string::npos) << expected;
  }
  auto xml =
      run_process({"xmllint", "--noout",
                   (tree / "usr/share/polkit-1/actions" / (kIdentifier + ".policy")).string()});
  EXPECT_EQ(xml.status, 0) << xml.err;
}

// dpkg installs and removes it in a temporary root (its own database there), so the
// machine's packages are never touched; the dependencies are the machine's business.
TEST_F(PackageTest, DpkgInstallsTheDebIntoARootAndRemovesEveryFileAgain) {
  expect_deb_made();
  TempDir root;
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  write_file(root / "var/lib/dpkg/status", "");
  const std::string root_option = "--root=" + root.path().string();
  // The maintainer scripts run outside the root, which has no shell, and act on it
  // through DPKG_ROOT.
  auto installed = run_process({"dpkg", root_option, "--force-not-root", "--force-depends",
                                "--force-script-chrootless", "--install", deb().string()},
                               {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, 120);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  auto shown = run_process({"dpkg-query", "--admindir=" + (root / "var/lib/dpkg").string(), "-W",
                            "-f", "${Package} ${Version} ${Status}", "dorvi"});
  EXPECT_EQ(shown.out, "dorvi " + std::string(dorvi::build::version) + " install ok installed");
  EXPECT_TRUE(updates::install::is_linux_bundle(root / "opt" / kIdentifier / "Dorvi", kIdentifier));
  // A link to the bundle, absolute: it leaves the temporary root.
  EXPECT_TRUE(fs::is_symlink(root / "usr/bin/dorvi"));

  auto removed = run_process(
      {"dpkg", root_option, "--force-not-root", "--force-script-chrootless", "--purge", "dorvi"},
      {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, 120);
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_FALSE(fs::exists(root / "opt" / kIdentifier));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "usr/bin/dorvi")));
  EXPECT_FALSE(fs::exists(root / "usr/share/polkit-1/actions" / (kIdentifier + ".policy")));
}

// Ubuntu 24.04 and later let a program make user namespaces, which the web engine's sandbox
// is made of, only when its AppArmor profile allows them: the .deb brings one for the
// installed executable, which AppArmor's own parser accepts.
TEST_F(PackageTest, DebCarriesAnAppArmorProfileForTheInstalledExecutableThatTheParserAccepts) {
  expect_deb_made();
  TempDir tree;
  ASSERT_EQ(run_process({"dpkg-deb", "--extract", deb().string(), tree.path().string()}).status, 0);
  const fs::path profile = tree / "usr/share/dorvi/apparmor" / kIdentifier;
  const std::string text = read_file(profile);
  for (const std::string& expected : std::vector<std::string>{
           "abi <abi/4.0>,\n", "include <tunables/global>\n",
           "profile " + kIdentifier + " /opt/" + kIdentifier + "/Dorvi/dorvi flags=(unconfined) {",
           "\n  userns,\n", "include if exists <local/" + kIdentifier + ">"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // AppArmor before 4.0 (Debian 12's 3.0) knows neither the 4.0 rules nor the userns rule;
  // with those two lines taken out, it checks the rest of the profile.
  fs::path parsed = profile;
  if (!fs::exists("/etc/apparmor.d/abi/4.0")) {
    std::string older;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at + 1);
      if (line != "abi <abi/4.0>,\n" && line != "  userns,\n") older += line;
      at = end == std::string::npos ? text.size() : end + 1;
    }
    parsed = tree / "profile-for-an-older-apparmor";
    write_file(parsed, older);
  }
  auto checked = run_process(
      {"apparmor_parser", "--skip-kernel-load", "--skip-cache", "--debug", parsed.string()},
      {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("Name:\t\t" + kIdentifier + "\n"), std::string::npos) << checked.out;
  // The parser prints the profile's mode among its diagnostics.
  EXPECT_NE(checked.err.find("Mode: unconfined\n"), std::string::npos) << checked.err;
}

// postinst puts the profile into /etc/apparmor.d where the system's AppArmor parser reads
// it, and loads it only where AppArmor is active; postrm takes it away. The parser and
// aa-enabled are stand-ins that say what they were asked, so every kind of system can be
// played; the root is a folder (DPKG_ROOT), as dpkg hands it to the scripts.
TEST_F(PackageTest, PostinstInstallsTheProfileWhereAppArmorReadsItAndLoadsItWhereActive) {
  expect_deb_made();
  TempDir control;
  ASSERT_EQ(run_process({"dpkg-deb", "--control", deb().string(), control.path().string()}).status,
            0);
  const std::string triggers = read_file(control / "triggers");
  EXPECT_NE(triggers.find("interest-noawait /usr/sbin/apparmor_parser\n"), std::string::npos)
      << triggers;
  EXPECT_NE(triggers.find("interest-noawait /sbin/apparmor_parser\n"), std::string::npos)
      << triggers;

  const struct {
    const char* system;
    bool has_parser;
    bool parser_reads_it;
    bool active;
    bool installed;
    bool loaded;
  } cases[] = {
      {"Ubuntu 24.04: AppArmor 4 and active", true, true, true, true, true},
      {"AppArmor 4, switched off", true, true, false, true, false},
      {"Debian 12: AppArmor 3 (and a profile left from before)", true, false, true, false, false},
      {"no AppArmor at all", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    TempDir root, tools;
    ASSERT_EQ(run_process({"dpkg-deb", "--extract", deb().string(), root.path().string()}).status,
              0);
    const fs::path profile = root / "etc/apparmor.d" / kIdentifier;
    if (!c.parser_reads_it && c.has_parser) write_file(profile, "left from an earlier install");
    const fs::path log = tools / "calls";
    write_file(log, "");
    // What each stand-in is asked goes to the log; a parse check answers as the case says.
    if (c.has_parser) {
      write_file(tools / "apparmor_parser",
                 "#!/bin/sh\necho \"apparmor_parser $*\" >> \"$CALLS\"\n"
                 "case \" $* \" in *\" --replace \"*|*\" --remove \"*) exit 0 ;; esac\n"
                 "exit " +
                     std::string(c.parser_reads_it ? "0" : "1") + "\n");
    }
    write_file(tools / "aa-enabled", "#!/bin/sh\nexit " + std::string(c.active ? "0" : "1") + "\n");
    for (const auto& entry : fs::directory_iterator(tools.path())) {
      fs::permissions(entry.path(), fs::perms::owner_all);
    }
    const std::map<std::string, std::string> env{{"DPKG_ROOT", root.path().string()},
                                                 {"PATH", tools.path().string() + ":/bin"},
                                                 {"CALLS", log.string()}};
    auto configured = run_process({(control / "postinst").string(), "configure", ""}, env);
    ASSERT_EQ(configured.status, 0) << configured.err;
    EXPECT_EQ(fs::exists(profile), c.installed);
    if (c.installed) {
      EXPECT_EQ(read_file(profile), read_file(root / "usr/share/dorvi/apparmor" / kIdentifier));
      EXPECT_EQ(fs::status(profile).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                       fs::perms::group_read |
                                                       fs::perms::others_read);
    }
    const std::string calls = read_file(log);
    EXPECT_EQ(calls.find("--replace --write-cache " + profile.string() + "\n") != std::string::npos,
              c.loaded)
        << calls;

    // An upgrade of AppArmor runs the same again; removing the package takes it away, and
    // out of the kernel where it was loaded.
    auto triggered = run_process({(control / "postinst").string(), "triggered", "x"}, env);
    EXPECT_EQ(triggered.status, 0) << triggered.err;
    EXPECT_EQ(fs::exists(profile), c.installed);
    auto removed = run_process({(control / "postrm").string(), "remove"}, env);
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_EQ(read_file(log).find("--remove " + profile.string()) != std::string::npos, c.loaded)
        << read_file(log);
  }
}

}  // namespace
}  // namespace dorvi::tools::testing
