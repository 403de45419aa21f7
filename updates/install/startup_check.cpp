#include "updates/install/startup_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "updates/install/relaunch.h"
#include "updates/install/spawn.h"
#include "updates/install/swap.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

constexpr char kStartedByte = '1';

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Waits for the report byte; false on end of file (the writer is gone), or at the limit.
bool wait_for_report(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && byte == kStartedByte;
  }
}

}  // namespace

namespace {

// The descriptor taken from the environment, or -1; main thread only.
int& startup_report_fd() {
  static int fd = -1;
  return fd;
}

}  // namespace

void take_startup_report() {
  const std::string name(kStartupReportVariable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return;
  const std::string text(value);
  ::unsetenv(name.c_str());
  int fd = -1;
  if (std::from_chars(text.data(), text.data() + text.size(), fd).ec != std::errc() || fd < 3)
    return;
  // Only a pipe is ours to answer on: a descriptor number inherited by accident is left alone.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // The old version waits for end of file when this process dies: no child may hold it open.
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  startup_report_fd() = fd;
}

void report_started() {
  take_startup_report();
  int& fd = startup_report_fd();
  if (fd < 0) return;
  const char byte = kStartedByte;
  (void)!::write(fd, &byte, 1);
  ::close(std::exchange(fd, -1));
}

bool start_and_confirm(const fs::path& executable, std::span<const std::string> args,
                       std::chrono::milliseconds limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  Fd read_end(fds[0]), write_end(fds[1]);
  auto attempts = plan_relaunch(executable, args, LaunchPlatform::Linux, {});
  if (attempts.empty()) return false;
  const ChildExtras extras{write_end.get(),
                           {std::string(kStartupReportVariable) + "=" + std::to_string(kPassedFd)}};
  auto pid = spawn_process(attempts.front().command, extras);
  write_end.reset();  // only the child holds the writing end now: its exit means end of file
  if (!pid) return false;
  if (wait_for_report(read_end.get(), limit)) return true;
  ::kill(*pid, SIGKILL);
  (void)wait_for_exit(*pid);
  return false;
}

RestartOutcome confirm_or_roll_back(FileOps& files, const fs::path& executable,
                                    std::span<const std::string> args,
                                    const fs::path& install_location, const fs::path& previous,
                                    std::chrono::milliseconds limit) {
  // The previous bundle lies in a staging folder of its own beside the install location;
  // anything else is not removed as a whole.
  const fs::path staging = previous.parent_path();
  const bool own_folder = staging.parent_path() == install_location.parent_path() &&
                          staging.filename().string().starts_with(backup_prefix());
  if (start_and_confirm(executable, args, limit)) {
    files.remove_all(own_folder ? staging : previous);
    return RestartOutcome::NewVersionRunning;
  }
  if (!own_folder) return RestartOutcome::RollbackFailed;
  auto swapped = swap_into_place(files, previous, install_location, staging / "failed_app");
  if (!swapped) return RestartOutcome::RollbackFailed;
  files.remove_all(staging);
  (void)relaunch(executable, args);
  return RestartOutcome::RolledBack;
}

}  // namespace dorvi::updates::install
