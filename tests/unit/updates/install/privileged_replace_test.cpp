/*
 * Tests the swap of an installed bundle for a new one with raised rights, from quoting a single
 * word up to running the swap itself. The quoting tests come first because admin_applescript nests
 * the text of privileged_shell_command inside an AppleScript literal, so one path passes through
 * two layers of escaping. The fixture then runs that same shell command as the current user on
 * bundles in a temporary directory, and checks what is left at the installed, extracted and aside
 * paths. Finally the two replacers run against a recording script in place of pkexec and against
 * lambdas in place of the script runner.
 */
#include "updates/install/privileged_replace.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "updates/install/spawn.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Names with everything that breaks naive quoting.
const std::vector<std::string> kHostileNames = {"plain",        "with space",  "it's",
                                                "say \"hi\"",   "back\\slash", "new\nline",
                                                "'\"\\ $x `y`", "semi;colon&|"};

// One input with its two expected quotings. The expected values are C++ literals themselves, so a
// backslash in the real output appears doubled here.
struct QuoteCase {
  const char* text;
  const char* shell_word;
  const char* applescript;
};

class InstallQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(InstallQuoting, FollowsTheShellAndAppleScriptRules) {
  EXPECT_EQ(shell_quote(GetParam().text), GetParam().shell_word);
  EXPECT_EQ(applescript_string_literal(GetParam().text), GetParam().applescript);
}

// The two outputs escape different things. For it's, the shell word closes the quote, adds an
// escaped quote and reopens it, giving 'it'\''s', while AppleScript leaves the apostrophe alone.
// AppleScript puts a backslash before double quotes and backslashes, which the shell word keeps as
// they are. Empty text still yields a pair of quotes, so the argument does not vanish from the
// command line.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallQuoting,
    ::testing::Values(QuoteCase{"", "''", "\"\""},
                      QuoteCase{"/Applications/Dorvi.app", "'/Applications/Dorvi.app'",
                                "\"/Applications/Dorvi.app\""},
                      QuoteCase{"a b", "'a b'", "\"a b\""},
                      QuoteCase{"it's", "'it'\\''s'", "\"it's\""},
                      QuoteCase{"say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
                      QuoteCase{"back\\slash", "'back\\slash'", "\"back\\\\slash\""},
                      QuoteCase{"new\nline", "'new\nline'", "\"new\nline\""}));

// Reads an AppleScript string literal back, so tests can compare with the shell command.
std::string unescape_applescript(std::string_view literal) {
  std::string out;
  // Running from 1 to the next-to-last character drops the enclosing quotes. Writing i + 1 < size
  // avoids a subtraction that would wrap on an empty literal.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    // The character after a backslash is taken literally, so an escaped quote gives a quote and
    // two backslashes give one.
    if (literal[i] == '\\') ++i;
    out += literal[i];
  }
  return out;
}

TEST(InstallQuoting, ShellWordsReachTheShellUnchanged) {
  for (const auto& name : kHostileNames) {
    TempDir dir;
    // printf %s adds no newline, so the file must hold exactly the bytes of the name, including
    // the name with a line break in it.
    const std::string script =
        "printf %s " + shell_quote(name) + " > " + shell_quote((dir / "out").string());
    auto status = run_process({"/bin/sh", {"sh", "-c", script}, StandardStreams::InputNull});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(read_file(dir / "out"), name);
  }
}

TEST(InstallAdminAppleScript, WrapsTheShellCommandInAnEscapedLiteral) {
  for (const auto& name : kHostileNames) {
    const fs::path installed = "/Applications/" + name + ".app";
    const fs::path extracted = "/tmp/dorvi_updated_appAbC123";
    const fs::path aside = "/Applications/." + name + ".app.old-XyZ789";
    const std::string script = admin_applescript(installed, extracted, aside);
    const std::string head = "do shell script ";
    const std::string tail = " with administrator privileges";
    // These two are assertions because the literal below is cut out by the lengths of head and
    // tail, which means nothing unless both ends match.
    ASSERT_EQ(script.substr(0, head.size()), head);
    ASSERT_EQ(script.substr(script.size() - tail.size()), tail);
    const std::string literal =
        script.substr(head.size(), script.size() - head.size() - tail.size());
    // Undoing the AppleScript layer must give back the shell command byte for byte; the next check
    // pins the exact spelling of the literal as well.
    EXPECT_EQ(unescape_applescript(literal), privileged_shell_command(installed, extracted, aside))
        << name;
    EXPECT_EQ(literal,
              applescript_string_literal(privileged_shell_command(installed, extracted, aside)));
  }
}

TEST(InstallPkexecArgv, IsTheFixedHelperWithOneArgumentPerValue) {
  const PrivilegedRequest request{"/opt/it's \"Dorvi\"", "/tmp/a b/package.tar.gz",
                                  "/tmp/a b/package.sig", "2.0.0; rm -rf /"};
  // No shell takes part here, so nothing is quoted: the version stays one argument even with a
  // semicolon and spaces in it. The installed path is used twice, as the base of the helper's path
  // and as the helper's first argument.
  EXPECT_EQ(
      pkexec_argv(request),
      (std::vector<std::string>{"/usr/bin/pkexec", "/opt/it's \"Dorvi\"/tools/dorvi-install-helper",
                                "/opt/it's \"Dorvi\"", "/tmp/a b/package.tar.gz",
                                "/tmp/a b/package.sig", "2.0.0; rm -rf /"}));
}

TEST(InstallAsidePath, IsAFreshHiddenNameBesideTheBundle) {
  const fs::path a = aside_path_for("/opt/Dorvi");
  const fs::path b = aside_path_for("/opt/Dorvi");
  EXPECT_EQ(a.parent_path(), "/opt");
  // The prefix is 11 characters long, 6 for ".Dorvi" and 5 for ".old-", and a suffix of 6
  // characters follows that differs between the two calls.
  EXPECT_EQ(a.filename().string().substr(0, 11), ".Dorvi.old-");
  EXPECT_EQ(a.filename().string().size(), std::string(".Dorvi.old-").size() + 6);
  EXPECT_NE(a, b);
}

// Tries the flag on a throwaway directory, since whether chattr works depends on both the user's
// rights and the filesystem.
bool can_make_immutable(const fs::path& dir) {
  fs::create_directories(dir / "probe");
  const bool ok = sh("chattr +i " + q(dir / "probe") + " 2>/dev/null") == 0;
  // The flag has to go before the removal below, because an immutable directory cannot be deleted.
  if (ok) sh("chattr -i " + q(dir / "probe"));
  fs::remove(dir / "probe");
  return ok;
}

// Runs the macOS replacement's shell command for real, through /bin/sh, on directories
// named with hostile characters.
class InstallPrivilegedDance : public ::testing::Test {
 protected:
  int replace(const fs::path& installed, const fs::path& extracted, const fs::path& aside) {
    ProcessCommand command{"/bin/sh",
                           {"sh", "-c", privileged_shell_command(installed, extracted, aside)}};
    command.streams = StandardStreams::AllNull;
    auto status = run_process(command);
    // -2 means that run_process gave no status; exit codes run from 0 to 255, so the two cannot be
    // confused.
    return status ? *status : -2;
  }
};

TEST_F(InstallPrivilegedDance, ReplacesExactlyTheNamedBundle) {
  for (const auto& name : kHostileNames) {
    TempDir dir;
    const fs::path installed = dir / ("apps " + name) / ("Dorvi " + name);
    // The sibling carries the part of the bundle's name before the first space. If a path were
    // split into words, "Dorvi with space" would name this directory, and the sibling's version
    // check would notice.
    const fs::path sibling = dir / ("apps " + name) / "Dorvi";
    const fs::path extracted = dir / ("tmp " + name) / "new";
    make_bundle(installed, "1.0.0");
    make_bundle(sibling, "sibling");
    make_bundle(extracted, "2.0.0");
    const fs::path aside = aside_path_for(installed);

    ASSERT_EQ(replace(installed, extracted, aside), 0) << name;

    EXPECT_EQ(read_file(installed / "share" / "version.txt"), "2.0.0") << name;
    EXPECT_EQ(read_file(sibling / "share" / "version.txt"), "sibling");
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_FALSE(fs::exists(extracted));
  }
}

TEST_F(InstallPrivilegedDance, AnExistingAsidePathChangesNothing) {
  TempDir dir;
  const fs::path installed = dir / "apps" / "Dorvi";
  const fs::path extracted = dir / "tmp" / "new";
  make_bundle(installed, "1.0.0");
  make_bundle(extracted, "2.0.0");
  const fs::path aside = aside_path_for(installed);
  // Makes the aside path an existing, non-empty directory. A plain mv onto it would put the
  // installed bundle inside it instead of failing.
  write_file(aside / "keep", "keep");

  EXPECT_NE(replace(installed, extracted, aside), 0);
  EXPECT_EQ(read_file(installed / "share" / "version.txt"), "1.0.0");
  EXPECT_EQ(read_file(aside / "keep"), "keep");
  EXPECT_TRUE(fs::exists(extracted));
}

TEST_F(InstallPrivilegedDance, PutsTheOldBundleBackWhenTheNewOneCannotMoveIn) {
  TempDir dir;
  if (!can_make_immutable(dir.path())) GTEST_SKIP() << "needs chattr +i (root on ext4)";
  const fs::path installed = dir / "apps" / "Dorvi";
  const fs::path extracted = dir / "tmp" / "new";
  make_bundle(installed, "1.0.0");
  make_bundle(extracted, "2.0.0");
  ASSERT_EQ(sh("chattr +i " + q(extracted)), 0);  // not even root can move it now
  const fs::path aside = aside_path_for(installed);

  EXPECT_NE(replace(installed, extracted, aside), 0);

  // Cleared before the checks so that the temporary directory can be deleted whatever their
  // result.
  sh("chattr -i " + q(extracted));
  EXPECT_EQ(read_file(installed / "share" / "version.txt"), "1.0.0");
  EXPECT_TRUE(fs::is_regular_file(installed / "dorvi"));
  EXPECT_FALSE(fs::exists(aside));
}

TEST(InstallPkexecReplacer, RunsOnlyARootOnlyHelperOfTheInstalledBundle) {
  TempDir dir;
  const fs::path recorded = dir / "asked";
  write_file(dir / "bin" / "pkexec", "#!/bin/sh\necho asked > " + q(recorded) + "\nexit 0\n",
             fs::perms(0755));
  make_bundle(dir / "apps" / "Dorvi", "1.0.0");
  const PrivilegedRequest request{dir / "apps" / "Dorvi", dir / "p", dir / "s", "2.0.0"};
  PkexecReplacer replacer(dir / "bin" / "pkexec");

  EXPECT_FALSE(replacer.replace(request)) << "no helper in the bundle";
  write_file(dir / "apps" / "Dorvi" / "tools" / "dorvi-install-helper", "#!/bin/sh\n",
             fs::perms(0755));
  // The files belong to whoever runs the test, so only a run as root can produce a helper that is
  // accepted; other users check the refusal alone.
  if (::geteuid() == 0) {
    // Writable by others anywhere on the way: the user's code would run as root.
    for (const fs::path& weak : {dir / "apps" / "Dorvi" / "tools" / "dorvi-install-helper",
                                 dir / "apps" / "Dorvi" / "tools", dir / "apps"}) {
      // The mask keeps the permission bits and drops the file type, so 0100755 becomes 0755.
      // Restoring the mode at the end of each round leaves just one loosened path at a time.
      const auto mode = lstat_of(weak).st_mode & 07777;
      fs::permissions(weak, fs::perms(0777));
      EXPECT_FALSE(helper_is_root_only(request.installed)) << weak;
      EXPECT_FALSE(replacer.replace(request)) << weak;
      fs::permissions(weak, fs::perms(mode));
    }
    ASSERT_EQ(::lchown((dir / "apps" / "Dorvi" / "tools").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(helper_is_root_only(request.installed)) << "owned by another user";
    ASSERT_EQ(::lchown((dir / "apps" / "Dorvi" / "tools").c_str(), 0, 0), 0);
    // Has to come before the accepted call below, which creates this very file.
    EXPECT_FALSE(fs::exists(recorded)) << "pkexec was never asked";
    EXPECT_TRUE(helper_is_root_only(request.installed));
    EXPECT_TRUE(replacer.replace(request));
    EXPECT_TRUE(fs::exists(recorded));
  } else {
    EXPECT_FALSE(replacer.replace(request)) << "a helper the user owns never runs";
  }
}

TEST(InstallAppleScriptReplacer, HandsTheScriptToThePlatformRunner) {
  std::string seen;
  // The comma expression stores the script and then returns true, the runner's report of success.
  AppleScriptReplacer yes([&](const std::string& script) { return seen = script, true; });
  EXPECT_TRUE(yes.replace("/A/Dorvi.app", "/tmp/x", "/A/.Dorvi.app.old-abcdef"));
  EXPECT_EQ(seen, admin_applescript("/A/Dorvi.app", "/tmp/x", "/A/.Dorvi.app.old-abcdef"));
  AppleScriptReplacer no([](const std::string&) { return false; });
  EXPECT_FALSE(no.replace("/A/Dorvi.app", "/tmp/x", "/A/.Dorvi.app.old-abcdef"));
  AppleScriptReplacer missing(nullptr);
  EXPECT_FALSE(missing.replace("/A/Dorvi.app", "/tmp/x", "/A/.Dorvi.app.old-abcdef"));
}

}  // namespace
}  // namespace dorvi::updates::install
