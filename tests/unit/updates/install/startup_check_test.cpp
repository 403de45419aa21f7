// The startup check after an installation, with real processes: a new version that reports,
// one that fails at start, one that closes the channel, one that hangs.

#include "updates/install/startup_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "test_support.h"
#include "updates/install/bundle.h"
#include "updates/install/install_package.h"
#include "updates/install/spawn.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A bundle whose executable records its start (version and arguments) in `log`, then behaves
// as `body` says ("$REPORT" reports on the channel the check passed).
void make_scripted_bundle(const fs::path& dir, const std::string& version, const fs::path& log,
                          const std::string& body) {
  make_bundle(dir, version);
  write_file(dir / "dorvi",
             "#!/bin/sh\n"
             "echo \"" +
                 version + " $*\" >> " + q(log) +
                 "\n"
                 "REPORT='eval printf 1 >&$" +
                 std::string(kStartupReportVariable) + "'\n" + body + "\n",
             fs::perms(0755));
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct CheckCase {
  const char* name;
  const char* new_body;  // what the new version's executable does
  RestartOutcome outcome;
};

class InstallStartupCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(InstallStartupCheck, KeepsTheNewVersionOnlyWhenItReports) {
  TempDir dir;
  const fs::path log = dir / "starts.log";
  const fs::path installed = dir / "apps" / "Dorvi";
  make_scripted_bundle(installed, "1.0.0", log, "exit 0");
  make_scripted_bundle(dir / "src" / "Dorvi", "2.0.0", log, GetParam().new_body);
  const auto package = make_package(dir / "src", "Dorvi", dir / "pkg.tar.gz");
  SystemFileOps files;
  RefusingReplacer no_prompt;
  InstallEnvironment env{files, no_prompt, dir / "tmp", is_application_bundle,
                         PreviousBundle::keep};
  auto installed_ok = install_package({package}, installed, env);
  ASSERT_TRUE(installed_ok.has_value());
  ASSERT_TRUE(installed_ok->previous.has_value());
  EXPECT_EQ(read_file(*installed_ok->previous / "share" / "version.txt"), "1.0.0");

  const std::vector<std::string> args{"dorvi", "--kept", "two words"};
  const auto started = std::chrono::steady_clock::now();
  const RestartOutcome outcome = confirm_or_roll_back(files, installed / "dorvi", args, installed,
                                                      *installed_ok->previous, 2s);

  EXPECT_EQ(outcome, GetParam().outcome);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(installed.parent_path()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"Dorvi"}) << "no backup and no failed bundle left";
  if (outcome == RestartOutcome::NewVersionRunning) {
    EXPECT_EQ(read_file(installed / "share" / "version.txt"), "2.0.0");
    EXPECT_TRUE(wait_for([&] { return read_file(log) == "2.0.0 --kept two words\n"; }));
  } else {
    EXPECT_EQ(read_file(installed / "share" / "version.txt"), "1.0.0");
    // The previous version starts again, with the same arguments.
    EXPECT_TRUE(wait_for([&] {
      return read_file(log) == "2.0.0 --kept two words\n1.0.0 --kept two words\n";
    })) << read_file(log);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallStartupCheck,
    ::testing::Values(CheckCase{"Reports", "$REPORT; sleep 1", RestartOutcome::NewVersionRunning},
                      CheckCase{"ReportsAndKeepsRunning", "$REPORT; exec sleep 5",
                                RestartOutcome::NewVersionRunning},
                      CheckCase{"ExitsWithStatusOne", "exit 1", RestartOutcome::RolledBack},
                      CheckCase{"ClosesTheChannelAndRuns", "exec 3>&-; exec sleep 30",
                                RestartOutcome::RolledBack},
                      CheckCase{"NeverReports", "exec sleep 30", RestartOutcome::RolledBack}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallStartupCheck, ReportStartedIgnoresWhatIsNotAReportPipe) {
  // A plain start: nothing set, nothing happens.
  unsetenv(std::string(kStartupReportVariable).c_str());
  report_started();
  // A number that names a regular file must not be written to.
  TempDir dir;
  write_file(dir / "file", "");
  const int fd = ::open((dir / "file").c_str(), O_WRONLY);
  ASSERT_GE(fd, 3);
  setenv(std::string(kStartupReportVariable).c_str(), std::to_string(fd).c_str(), 1);
  report_started();
  EXPECT_EQ(std::getenv(std::string(kStartupReportVariable).c_str()), nullptr);
  EXPECT_EQ(::fcntl(fd, F_GETFD), 0) << "a descriptor that is not ours stays as it was";
  ::close(fd);
  EXPECT_EQ(read_file(dir / "file"), "");
}

// Taken before anything is started: nothing the app starts later inherits the variable or
// the descriptor, and the report closes it.
TEST(InstallStartupCheck, TheReportPipeIsTakenOutOfReachOfChildrenAndClosed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  setenv(std::string(kStartupReportVariable).c_str(), std::to_string(fds[1]).c_str(), 1);
  take_startup_report();
  EXPECT_EQ(std::getenv(std::string(kStartupReportVariable).c_str()), nullptr);
  EXPECT_EQ(::fcntl(fds[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  report_started();
  EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1) << "closed after reporting";
  char byte = 0;
  EXPECT_EQ(::read(fds[0], &byte, 1), 1);
  EXPECT_EQ(::read(fds[0], &byte, 1), 0) << "no other holder of the writing end";
  ::close(fds[0]);
}

}  // namespace
}  // namespace dorvi::updates::install
