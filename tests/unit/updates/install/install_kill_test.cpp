// An installation killed (SIGKILL) at any step leaves a bundle that starts at the install
// location, and the next installation clears what the killed one left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "observed_file_ops.h"
#include "test_support.h"
#include "updates/install/bundle.h"
#include "updates/install/install_package.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The real file system, with the process ended before its n-th step (every file-system
// call and every checkpoint between them counts as one).
class KillingFileOps final : public ObservedFileOps {
 public:
  explicit KillingFileOps(int kill_at)
      : ObservedFileOps([this, kill_at](Step, int, const fs::path&) {
          if (++steps_ == kill_at) ::kill(::getpid(), SIGKILL);
          return std::error_code();
        }) {}

 private:
  int steps_ = 0;  // of every kind
};

// What the bundle's executable prints when started; empty when it does not start.
std::string start(const fs::path& bundle) {
  std::string out;
  if (FILE* p = ::popen(("sh " + q(bundle / "dorvi") + " 2>/dev/null").c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

TEST(InstallKilled, AtEveryStepABundleThatStartsStaysInPlace) {
  TempDir dir;
  make_bundle(dir / "src" / "Dorvi", "2.0.0");
  const auto package = make_package(dir / "src", "Dorvi", dir / "pkg.tar.gz");
  ASSERT_FALSE(package.empty());
  const fs::path apps = dir / "apps";
  const fs::path installed = apps / "Dorvi";
  RefusingReplacer no_prompt;

  int killed = 0;
  for (int kill_at = 1; kill_at < 100; ++kill_at) {
    fs::remove_all(apps);
    make_bundle(installed, "1.0.0");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingFileOps files(kill_at);
      InstallEnvironment env{files, no_prompt, dir / "tmp", is_application_bundle};
      ::_exit(install_package({package}, installed, env) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the installation itself succeeds";
      EXPECT_EQ(start(installed), "2.0.0\n");
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++killed;
    const std::string started = start(installed);
    EXPECT_TRUE(started == "1.0.0\n" || started == "2.0.0\n")
        << "killed before step " << kill_at << ": '" << started << "'";
    EXPECT_TRUE(is_linux_bundle(installed, dorvi::build::identifier)) << kill_at;

    // The next installation starts clean and leaves nothing of the killed one.
    SystemFileOps real;
    InstallEnvironment env{real, no_prompt, dir / "tmp", is_application_bundle};
    ASSERT_TRUE(install_package({package}, installed, env).has_value()) << kill_at;
    EXPECT_EQ(start(installed), "2.0.0\n");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(apps)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"Dorvi"}) << "killed before step " << kill_at;
  }
  // Staging, unpacking, the swap, the touch and the clean-up: every one was interrupted.
  EXPECT_GE(killed, 6);
}

}  // namespace
}  // namespace dorvi::updates::install
