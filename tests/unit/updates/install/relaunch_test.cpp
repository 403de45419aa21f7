/*
 * Tests how the app starts itself again after an update. plan_relaunch turns the executable's
 * path, its arguments and the platform into an ordered list of attempts, and run_launch_attempts
 * goes down that list until one succeeds. Planning is checked without starting anything, with
 * reader_for supplying the Info.plist text, and the plist parser has its own table. The last tests
 * start real processes and wait for the files they write.
 */
#include "updates/install/relaunch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_support.h"
#include "updates/install/info_plist.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The first entry is the program name, which the plans replace or drop; the others must arrive
// unchanged, including the empty one at the end.
const std::vector<std::string> kHostileArgs = {"dorvi",      "--flag",      "with space", "it's",
                                               "say \"hi\"", "back\\slash", "new\nline",  ""};

std::string plist_with(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         body + "\n</dict>\n</plist>\n";
}

// The content is copied into the reader, but asked is a bare pointer, so its target must outlive
// the reader. A nullopt content plays a file that cannot be read.
FileReader reader_for(std::optional<std::string> content, fs::path* asked = nullptr) {
  return [content, asked](const fs::path& path) {
    if (asked) *asked = path;
    return content;
  };
}

TEST(InstallPlanRelaunch, LinuxStartsTheBundleExecutableWithTheSameArguments) {
  const fs::path exe = "/opt/it's \"Dorvi\"/dorvi";
  auto plan = plan_relaunch(exe, kHostileArgs, LaunchPlatform::Linux, reader_for(std::nullopt));
  std::vector<std::string> argv = kHostileArgs;
  argv[0] = exe.string();
  ASSERT_EQ(plan.size(), 1u);
  // The final false is wait_for_success: the app is expected to keep running, so there is no exit
  // status to wait for.
  EXPECT_EQ(plan[0], (LaunchAttempt{{exe, argv, StandardStreams::AllNull}, false}));
}

TEST(InstallPlanRelaunch, MacBundleAsksTheLauncherThenFallsBackToTheInfoPlistExecutable) {
  const fs::path bundle = "/Users/a b/It's \"Dorvi\".app";
  const fs::path exe = bundle / "Contents" / "MacOS" / "Dorvi";
  fs::path asked;
  auto plan = plan_relaunch(
      exe, kHostileArgs, LaunchPlatform::MacOS,
      reader_for(plist_with("<key>CFBundleName</key><string>Dorvi</string>\n"
                            "<key>CFBundleExecutable</key>\n  <string>Dorvi Next</string>"),
                 &asked));
  EXPECT_EQ(asked, bundle / "Contents" / "Info.plist");
  ASSERT_EQ(plan.size(), 2u);

  std::vector<std::string> open_argv{"/usr/bin/open", "-n", bundle.string(), "--args"};
  // The old program name is left out, because open passes on only what follows --args and the new
  // process gets its own first argument.
  open_argv.insert(open_argv.end(), kHostileArgs.begin() + 1, kHostileArgs.end());
  // This attempt waits, since the exit status of open tells whether the second attempt is needed.
  EXPECT_EQ(plan[0],
            (LaunchAttempt{{"/usr/bin/open", open_argv, StandardStreams::InputNull}, true}));

  // The name comes from the plist, not from the running file, so a bundle whose executable was
  // renamed still starts.
  const fs::path next = bundle / "Contents" / "MacOS" / "Dorvi Next";
  std::vector<std::string> argv = kHostileArgs;
  argv[0] = next.string();
  EXPECT_EQ(plan[1], (LaunchAttempt{{next, argv, StandardStreams::AllNull}, false}));
}

struct PlistFallbackCase {
  const char* name;
  std::optional<std::string> plist;
};

class InstallPlanRelaunchFallback : public ::testing::TestWithParam<PlistFallbackCase> {};

TEST_P(InstallPlanRelaunchFallback, StartsTheRunningExecutableWhenThePlistIsNoHelp) {
  const fs::path exe = "/Applications/Dorvi.app/Contents/MacOS/Dorvi";
  auto plan =
      plan_relaunch(exe, {{"Dorvi", "x"}}, LaunchPlatform::MacOS, reader_for(GetParam().plist));
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].command.program, "/usr/bin/open");
  EXPECT_EQ(plan[1].command.program, exe);
  EXPECT_EQ(plan[1].command.argv, (std::vector<std::string>{exe.string(), "x"}));
}

// Each row leaves the plist without a usable file name, so the second attempt keeps the running
// executable. In PathNotName, joining the value to Contents/MacOS would climb three levels, out of
// the bundle, and end at /Applications/bin/sh.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallPlanRelaunchFallback,
    ::testing::Values(
        PlistFallbackCase{"Unreadable", std::nullopt},
        PlistFallbackCase{"NoKey", plist_with("<key>CFBundleName</key><string>Dorvi</string>")},
        PlistFallbackCase{"NotAString", plist_with("<key>CFBundleExecutable</key><true/>")},
        PlistFallbackCase{
            "PathNotName",
            plist_with("<key>CFBundleExecutable</key><string>../../../bin/sh</string>")},
        PlistFallbackCase{"DotDot", plist_with("<key>CFBundleExecutable</key><string>..</string>")},
        PlistFallbackCase{"Binary", std::string("bplist00\xd1\x01\x02", 10)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallPlanRelaunch, MacExecutableOutsideABundleStartsItself) {
  // The last two paths each have just one of the Contents and MacOS directories, which is not
  // enough to count as a bundle, so open is not tried.
  for (const char* exe : {"/usr/local/bin/dorvi", "/x/MacOS/dorvi", "/x/Contents/dorvi"}) {
    auto plan = plan_relaunch(exe, {{"dorvi"}}, LaunchPlatform::MacOS, reader_for(std::nullopt));
    ASSERT_EQ(plan.size(), 1u) << exe;
    EXPECT_EQ(plan[0].command.program, exe);
    EXPECT_FALSE(plan[0].wait_for_success);
  }
}

struct PlistCase {
  const char* name;
  std::string xml;
  // nullopt means no usable string was found, which differs from an empty string: <string/> gives
  // "".
  std::optional<std::string> value;
};

class InstallInfoPlist : public ::testing::TestWithParam<PlistCase> {};

TEST_P(InstallInfoPlist, ReadsTheTopLevelString) {
  EXPECT_EQ(plist_top_level_string(GetParam().xml, "CFBundleExecutable"), GetParam().value);
}

// References are decoded to UTF-8, so &#xF6; becomes the two bytes C3 B6. XML predefines only five
// entities and nbsp is not among them, so that value is refused as a whole. A matching key counts
// only directly in the outer dict, not in a nested dict or as a string in an array.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallInfoPlist,
    ::testing::Values(
        PlistCase{"Plain", plist_with("<key>CFBundleExecutable</key><string>Dorvi</string>"),
                  "Dorvi"},
        PlistCase{
            "Entities",
            plist_with(
                "<key>CFBundleExecutable</key><string>A &amp; B &lt;&#62; &#x27;q&quot;</string>"),
            "A & B <> 'q\""},
        PlistCase{"Utf8Reference",
                  plist_with("<key>CFBundleExecutable</key><string>D&#xF6;rvi</string>"),
                  "D\xC3\xB6rvi"},
        PlistCase{
            "CommentsAndCdata",
            plist_with("<!-- <key>CFBundleExecutable</key><string>No</string> -->"
                       "<key>CFBundleExecutable</key><!-- x --><string><![CDATA[a<b]]></string>"),
            "a<b"},
        PlistCase{"Empty", plist_with("<key>CFBundleExecutable</key><string/>"), ""},
        PlistCase{
            "NestedKeyIgnored",
            plist_with(
                "<key>Nested</key><dict><key>CFBundleExecutable</key><string>Inner</string></dict>"
                "<key>List</key><array><string>CFBundleExecutable</string></array>"
                "<key>CFBundleExecutable</key><string>Outer</string>"),
            "Outer"},
        PlistCase{"OnlyNested",
                  plist_with("<key>Nested</key><dict><key>CFBundleExecutable</key><string>Inner</"
                             "string></dict>"),
                  std::nullopt},
        PlistCase{"ValueNotString", plist_with("<key>CFBundleExecutable</key><integer>3</integer>"),
                  std::nullopt},
        PlistCase{"UnknownEntity",
                  plist_with("<key>CFBundleExecutable</key><string>&nbsp;</string>"), std::nullopt},
        PlistCase{"Unterminated", "<plist><dict><key>CFBundleExecutable</key><string>Dorvi",
                  std::nullopt},
        PlistCase{"NotXml", "bplist00", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

bool wait_for_file(const fs::path& path) {
  // Polls for up to about 5 seconds, 100 rounds of 50 ms. The size check matters because a shell
  // redirection creates the file before anything is written to it.
  for (int i = 0; i < 100; ++i) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(InstallRelaunch, StartsTheNewExecutableWithExactlyTheSameArguments) {
  TempDir dir;
  const fs::path out = dir / "argv";
  const fs::path exe = dir / "bundle dir" / "dorvi";
  // Writes its arguments NUL-separated, then renames into place so the test never reads half.
  write_file(exe,
             "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > " + q(dir / "argv.part") + " && mv " +
                 q(dir / "argv.part") + " " + q(out) + "\n",
             fs::perms(0755));

  ASSERT_TRUE(relaunch(exe, kHostileArgs).has_value());
  ASSERT_TRUE(wait_for_file(out));

  std::vector<std::string> expected = kHostileArgs;
  expected[0] = exe.string();
  std::string joined;
  // printf repeats its format for each argument, so every one ends in a NUL, and the empty last
  // argument shows up as a second NUL at the end. A newline could not serve as separator, as one
  // argument contains it.
  for (const auto& arg : expected) joined += arg + '\0';
  EXPECT_EQ(read_file(out), joined);
}

TEST(InstallRelaunch, TriesTheNextAttemptAndReportsWhenNoneStarts) {
  TempDir dir;
  const fs::path marker = dir / "started";
  // The first attempt waits and sees a non-zero exit, so the second one runs. That one counts as
  // started without waiting for its end, which is why the marker is polled for.
  const std::vector<LaunchAttempt> attempts{
      {{"/bin/false", {"false"}, StandardStreams::AllNull}, true},  // like a failing launcher
      {{"/bin/sh", {"sh", "-c", "echo ok > " + q(marker)}, StandardStreams::AllNull}, false}};
  ASSERT_TRUE(run_launch_attempts(attempts).has_value());
  EXPECT_TRUE(wait_for_file(marker));

  auto none =
      run_launch_attempts(std::vector<LaunchAttempt>{{{dir / "missing", {"missing"}}, false}});
  // With no attempt left, the caller gets a Spawn error whose message contains the name of the
  // program that could not be started.
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, InstallErrorKind::Spawn);
  EXPECT_NE(none.error().message.find("missing"), std::string::npos);
}

TEST(InstallRunningExecutablePath, IsThisTestBinary) {
  auto path = running_executable_path();
  ASSERT_TRUE(path.has_value());
  // Must match the file name of the built test program, so renaming that target means changing
  // this too.
  EXPECT_EQ(path->filename(), "dorvi_unit_install");
}

}  // namespace
}  // namespace dorvi::updates::install
