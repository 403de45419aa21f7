// The privileged install helper, the real program (built to trust this test's key), run on
// real bundles, packages signed by the real minisign tool, and a same-user attacker.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "test_support.h"
#include "updates/install/bundle.h"
#include "updates/install/install_package.h"
#include "updates/install/privileged_replace.h"
#include "updates/install/spawn.h"
#include "updates/protocol/transfer_limits.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const fs::path kHelper = DORVI_INSTALL_HELPER;
const fs::path kSecretKey = fs::path(DORVI_HELPER_KEY_DIR) / "update.key";
constexpr uid_t kNobody = 65534;

// Path, kind, mode and content of every entry below `root`, to compare two trees exactly.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& rel : tree(root)) {
    const fs::path p = root / rel;
    const struct stat st = lstat_of(p);
    std::string what = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) what += ":" + read_file(p);
    if (S_ISLNK(st.st_mode)) what += "->" + fs::read_symlink(p).string();
    out[rel] = what;
  }
  return out;
}

// The minisign signature of `file` with the trusted comment, as the manifest carries it
// (base64 of the .minisig file), written to `out`.
void sign(const fs::path& file, const std::string& comment, const fs::path& out,
          const fs::path& key = kSecretKey) {
  const fs::path minisig = out.string() + ".minisig";
  ASSERT_EQ(sh("minisign -S -s " + q(key) + " -m " + q(file) + " -x " + q(minisig) + " -t " +
               q(comment) + " </dev/null >/dev/null 2>&1"),
            0);
  ASSERT_EQ(sh("base64 -w0 " + q(minisig) + " > " + q(out)), 0);
}

class InstallHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the helper's checks expect to run as root";
    fs::permissions(dir.path(), fs::perms(0755));
    make_installed(installed, "1.0.0");
    make_bundle(dir / "src" / "Dorvi", "2.0.0");
    write_file(dir / "src" / "Dorvi" / "share" / "link-target", "t");
    fs::create_symlink("link-target", dir / "src" / "Dorvi" / "share" / "link");
    ASSERT_FALSE(make_package(dir / "src", "Dorvi", package).empty());
    sign(package, "timestamp:1\tfile:pkg.tar.gz\tversion:2.0.0", signature);
    fs::create_directories(dir / "unpacked");
    ASSERT_EQ(sh("tar -C " + q(dir / "unpacked") + " -xzf " + q(package)), 0);
    signed_tree = snapshot(dir / "unpacked" / "Dorvi");
  }

  // An installed bundle with the helper in it, as a root-owned installation has it.
  static void make_installed(const fs::path& bundle, const std::string& version) {
    make_bundle(bundle, version);
    fs::create_directories(bundle / "tools");
    fs::copy_file(kHelper, bundle / "tools" / "dorvi-install-helper");
  }

  int run_helper(std::vector<std::string> args) {
    std::vector<std::string> argv{kHelper.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto status = run_process({kHelper, argv, StandardStreams::AllNull});
    return status ? *status : -2;
  }
  int run_helper() {
    return run_helper({installed.string(), package.string(), signature.string(), "2.0.0"});
  }

  void expect_unchanged() {
    EXPECT_EQ(read_file(installed / "share" / "version.txt"), "1.0.0");
    EXPECT_TRUE(is_linux_bundle(installed, dorvi::build::identifier));
    expect_only_the_bundle_left();
  }
  void expect_only_the_bundle_left() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(installed.parent_path()))
      names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"Dorvi"}) << "no staging folder left";
  }

  TempDir dir;
  fs::path installed = dir / "apps" / "Dorvi";
  fs::path package = dir / "pkg.tar.gz";
  fs::path signature = dir / "pkg.sig";
  std::map<std::string, std::string> signed_tree;
};

TEST_F(InstallHelper, InstallsExactlyTheSignedPackageWithTheOldOwner) {
  ASSERT_EQ(sh("chown -R 1234:5678 " + q(installed)), 0);
  ASSERT_EQ(run_helper(), 0);
  EXPECT_EQ(snapshot(installed), signed_tree);
  EXPECT_EQ(lstat_of(installed).st_uid, 1234u);
  EXPECT_EQ(lstat_of(installed / "share" / "version.txt").st_uid, 1234u);
  EXPECT_EQ(lstat_of(installed / "share" / "link").st_gid, 5678u);
  expect_only_the_bundle_left();
}

TEST_F(InstallHelper, RefusesAndKeepsTheInstalledBundle) {
  auto args = [&](fs::path pkg, fs::path sig, std::string version) {
    return std::vector<std::string>{installed.string(), pkg.string(), sig.string(), version};
  };
  auto resign = [&](const std::string& comment, const fs::path& key = kSecretKey) {
    const fs::path sig = dir / ("sig-" + std::to_string(std::hash<std::string>{}(comment)));
    sign(package, comment, sig, key);
    return sig;
  };
  const std::vector<std::pair<const char*, std::function<std::vector<std::string>()>>> cases = {
      {"one changed byte",
       [&] {
         std::string bytes = read_file(package);
         bytes[bytes.size() / 2] ^= 1;
         write_file(dir / "changed.tar.gz", bytes);
         return args(dir / "changed.tar.gz", signature, "2.0.0");
       }},
      {"another key",
       [&] {
         sh("minisign -G -W -f -p " + q(dir / "other.pub") + " -s " + q(dir / "other.key") +
            " </dev/null >/dev/null 2>&1");
         return args(package, resign("version:2.0.0", dir / "other.key"), "2.0.0");
       }},
      {"announced version differs", [&] { return args(package, signature, "2.0.1"); }},
      {"no signed version", [&] { return args(package, resign("timestamp:1"), "2.0.0"); }},
      {"older than the installed", [&] { return args(package, resign("version:0.0.1"), "0.0.1"); }},
      {"package is a symbolic link",
       [&] {
         fs::create_symlink(package, dir / "link.tar.gz");
         return args(dir / "link.tar.gz", signature, "2.0.0");
       }},
      {"package is a FIFO (must not hang)",
       [&] {
         ::mkfifo((dir / "fifo").c_str(), 0600);
         return args(dir / "fifo", signature, "2.0.0");
       }},
      {"relative package path", [&] { return args("pkg.tar.gz", signature, "2.0.0"); }},
      {"dot-dot in a path",
       [&] { return args(dir / "apps" / ".." / "pkg.tar.gz", signature, "2.0.0"); }},
      {"too few arguments",
       [&] { return std::vector<std::string>{installed.string(), package.string()}; }},
      {"install location is no bundle",
       [&] {
         return std::vector<std::string>{(dir / "apps").string(), package.string(),
                                         signature.string(), "2.0.0"};
       }},
      {"others may write the folder holding the bundle",
       [&] {
         fs::permissions(dir / "apps", fs::perms(0777));
         return args(package, signature, "2.0.0");
       }},
      {"a folder two levels up belongs to a user",
       [&] {
         EXPECT_EQ(::chown(dir.path().c_str(), 1234, 1234), 0);
         return args(package, signature, "2.0.0");
       }},
      {"the group may write a folder two levels up",
       [&] {
         fs::permissions(dir.path(), fs::perms(0775));
         return args(package, signature, "2.0.0");
       }},
  };
  for (const auto& [name, prepare] : cases) {
    const auto argv = prepare();
    EXPECT_NE(run_helper(argv), 0) << name;
    fs::permissions(dir / "apps", fs::perms(0755));
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
    fs::permissions(dir.path(), fs::perms(0755));
    expect_unchanged();
  }
}

// A file the user names is copied into root's staging folder only when an update could be that
// large: a sparse file costs the user nothing and would fill root's file system. The refusal
// comes before the copy, so no staging folder is left and the reason is the size, not the
// signature of what would have been copied.
TEST_F(InstallHelper, RefusesAPackageLargerThanAnUpdateBeforeCopyingIt) {
  const fs::path huge = dir / "huge.tar.gz";
  write_file(huge, "");
  fs::resize_file(huge, std::uintmax_t{1} << 30);
  const fs::path err = dir / "helper.err";
  EXPECT_EQ(sh(q(kHelper) + " " + q(installed) + " " + q(huge) + " " + q(signature) +
               " 2.0.0 </dev/null >/dev/null 2>" + q(err)),
            1);
  EXPECT_EQ(read_file(err), "dorvi-install-helper: the package is larger than " +
                                std::to_string(updates::kMaxPackageBytes) + " bytes\n");
  expect_unchanged();
}

// What a user's own processes can do while the password prompt is up: the installer runs as
// an ordinary user, the stand-in pkexec hands the request to this (root) test, and a process
// of that same user rewrites everything it can reach, before and while the helper runs.
enum class AttackTiming { WhileThePromptIsUp, WhileTheHelperRuns };

class InstallHelperUnderAttack : public InstallHelper,
                                 public ::testing::WithParamInterface<AttackTiming> {};

pid_t fork_as_nobody(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    ::_exit(99);
  ::_exit(body());
}

int wait_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool wait_for_file(const fs::path& path, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Overwrites every file and replaces every folder it may below `root` with the attacker's
// package and signature; tries the folder that holds the bundle too.
void rewrite_everything(const fs::path& root, const std::string& evil_package,
                        const std::string& evil_signature, const fs::path& apps) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const bool is_signature = it->path().extension() == ".sig";
    const fs::path part = it->path().string() + ".evil";
    std::ofstream(part, std::ios::binary) << (is_signature ? evil_signature : evil_package);
    fs::rename(part, it->path(), ec);
  }
  std::ofstream(apps / ".dorvi_updated_appEVIL00") << "x";  // refused: not the user's folder
  std::ofstream(apps / "Dorvi" / "dorvi") << "#!/bin/sh\necho owned\n";
}

TEST_P(InstallHelperUnderAttack, InstallsTheSignedBytesOrNothing) {
  // The attacker's own bundle and a signature of it by a key the helper does not trust.
  make_bundle(dir / "evil" / "Dorvi", "6.6.6");
  const fs::path evil_package = dir / "evil.tar.gz";
  ASSERT_FALSE(make_package(dir / "evil", "Dorvi", evil_package).empty());
  sh("minisign -G -W -f -p " + q(dir / "evil.pub") + " -s " + q(dir / "evil.key") +
     " </dev/null >/dev/null 2>&1");
  sign(evil_package, "version:2.0.0", dir / "evil.sig", dir / "evil.key");
  const std::string evil_bytes = read_file(evil_package);
  const std::string evil_sig = read_file(dir / "evil.sig");

  const fs::path user_tmp = dir / "user-tmp";
  const fs::path ipc = dir / "ipc";
  for (const fs::path& d : {user_tmp, ipc}) {
    fs::create_directories(d);
    ASSERT_EQ(::chown(d.c_str(), kNobody, kNobody), 0);
  }
  write_file(dir / "bin" / "pkexec",
             "#!/bin/sh\n"
             "printf '%s\\n' \"$@\" > " +
                 q(ipc / "request.part") + " && mv " + q(ipc / "request.part") + " " +
                 q(ipc / "request") + "\n" + "while [ ! -e " + q(ipc / "status") +
                 " ]; do sleep 0.05; done\n" + "exit \"$(cat " + q(ipc / "status") + ")\"\n",
             fs::perms(0755));
  const auto package_bytes = read_bytes(package);
  const std::string signature_text = read_file(signature);

  // The app's side, as the ordinary user.
  const pid_t installer = fork_as_nobody([&] {
    SystemFileOps files;
    PkexecReplacer replacer(dir / "bin" / "pkexec");
    InstallEnvironment env{files, replacer, user_tmp, is_application_bundle};
    auto result = install_package({package_bytes, signature_text, "2.0.0"}, installed, env);
    return result ? 0 : result.error().kind == InstallErrorKind::MoveFailed ? 1 : 2;
  });
  ASSERT_TRUE(wait_for_file(ipc / "request", std::chrono::seconds(60)));
  std::vector<std::string> argv;
  {
    std::istringstream lines(read_file(ipc / "request"));
    for (std::string line; std::getline(lines, line);) argv.push_back(line);
  }
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[0], (installed / "tools" / "dorvi-install-helper").string());

  // The same user, rewriting what it can reach: once while the prompt is up, or over and
  // over while the helper runs.
  const bool during = GetParam() == AttackTiming::WhileTheHelperRuns;
  const pid_t attacker = fork_as_nobody([&] {
    do {
      rewrite_everything(user_tmp, evil_bytes, evil_sig, installed.parent_path());
    } while (during);
    return 0;
  });
  if (!during) {
    ASSERT_EQ(wait_status(attacker), 0);
  }

  // pkexec's part: the installed bundle's helper, as root, with the recorded arguments.
  const std::vector<std::string> helper_argv(argv.begin(), argv.end());
  auto helper = run_process({argv[0], helper_argv, StandardStreams::AllNull});
  if (during) {
    ::kill(attacker, SIGKILL);
    wait_status(attacker);
  }
  ASSERT_TRUE(helper.has_value());
  write_file(ipc / "status", std::to_string(*helper));
  const int app_side = wait_status(installer);

  if (*helper == 0) {
    EXPECT_EQ(app_side, 0);
    EXPECT_EQ(snapshot(installed), signed_tree) << "byte for byte the signed package";
  } else {
    EXPECT_EQ(app_side, 1) << "a refused replacement is MoveFailed";
    EXPECT_EQ(read_file(installed / "share" / "version.txt"), "1.0.0");
    EXPECT_EQ(read_file(installed / "dorvi"), "#!/bin/sh\necho 1.0.0\n");
  }
  if (!during) {
    EXPECT_NE(*helper, 0) << "the package was rewritten before the helper ran";
  }
  expect_only_the_bundle_left();
  EXPECT_TRUE(is_empty_dir(user_tmp)) << "the installer removed its files";
}

INSTANTIATE_TEST_SUITE_P(Timing, InstallHelperUnderAttack,
                         ::testing::Values(AttackTiming::WhileThePromptIsUp,
                                           AttackTiming::WhileTheHelperRuns),
                         [](const auto& info) {
                           return std::string(info.param == AttackTiming::WhileThePromptIsUp
                                                  ? "WhileThePromptIsUp"
                                                  : "WhileTheHelperRuns");
                         });

}  // namespace
}  // namespace dorvi::updates::install
