#include "platform/gtk/user_namespace_probe.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace dorvi::platform::gtk {

namespace {

// The child's steps, in order; the first one that fails is reported.
enum class Step : int { unshare, setgroups, uid_map, gid_map, mount };

constexpr std::array<const char*, 5> kStepNames{"unshare", "write /proc/self/setgroups",
                                                "write /proc/self/uid_map",
                                                "write /proc/self/gid_map", "mount"};

struct Refusal {
  int step = -1;
  int error = 0;
};

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Writes `text` to the file at `path`; false with errno set when that fails. Only
// async-signal-safe calls: it runs in the forked child of a process with threads.
bool write_file(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto length = static_cast<ssize_t>(std::strlen(text));
  const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return written;
}

// The child: the namespaces the sandbox makes, the identity maps it writes, and a first
// mount inside. Ubuntu's rule lets an unconfined program make the user namespace but takes
// every capability inside it away, so only the writes and the mount show that rule. Reports
// a refusal on `report` and ends; never returns.
[[noreturn]] void probe_child(int report, const char* uid_map, const char* gid_map) {
  const auto refused = [report](Step step) {
    const Refusal refusal{static_cast<int>(step), errno};
    (void)!::write(report, &refusal, sizeof refusal);
    ::_exit(1);
  };
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) refused(Step::unshare);
  if (!write_file("/proc/self/setgroups", "deny")) refused(Step::setgroups);
  if (!write_file("/proc/self/uid_map", uid_map)) refused(Step::uid_map);
  if (!write_file("/proc/self/gid_map", gid_map)) refused(Step::gid_map);
  // Changes nothing outside: the mount namespace is the child's own.
  if (::mount(nullptr, "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0) refused(Step::mount);
  ::_exit(0);
}

}  // namespace

std::expected<void, std::string> try_user_namespace() {
  // Made before the fork: the child may only make async-signal-safe calls.
  std::array<char, 64> uid_map{}, gid_map{};
  std::snprintf(uid_map.data(), uid_map.size(), "%u %u 1\n", ::getuid(), ::getuid());
  std::snprintf(gid_map.data(), gid_map.size(), "%u %u 1\n", ::getgid(), ::getgid());
  std::array<int, 2> pipe_ends{};
  if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
    return std::unexpected("pipe: " + std::generic_category().message(errno));
  }
  Fd read_end(pipe_ends[0]), write_end(pipe_ends[1]);

  const pid_t child = ::fork();
  if (child < 0) return std::unexpected("fork: " + std::generic_category().message(errno));
  if (child == 0) probe_child(write_end.get(), uid_map.data(), gid_map.data());
  write_end.reset();

  Refusal refusal;
  ssize_t got = 0;
  do {
    got = ::read(read_end.get(), &refusal, sizeof refusal);
  } while (got < 0 && errno == EINTR);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof refusal) && refusal.step >= 0 &&
      refusal.step < static_cast<int>(kStepNames.size())) {
    return std::unexpected(std::string(kStepNames[static_cast<std::size_t>(refusal.step)]) + ": " +
                           std::generic_category().message(refusal.error));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected("the test process ended without an answer");
  }
  return {};
}

}  // namespace dorvi::platform::gtk
