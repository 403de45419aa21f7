#include "platform/gtk/user_namespace_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>

namespace dorvi::platform::gtk {
namespace {

// What the probe answers in a child process that lives in a user namespace of its own, as
// its root, where at most `limit` further user namespaces may be made (the knob an
// administrator turns to refuse them): "ok", or the probe's error. Nothing when this
// machine does not let the test make that namespace in the first place.
std::optional<std::string> probe_under_limit(int limit) {
  std::array<int, 2> ends{};
  if (::pipe(ends.data()) != 0) return std::nullopt;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string answer = "cannot-test";
    if (::unshare(CLONE_NEWUSER) == 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
      std::ofstream limit_file("/proc/sys/user/max_user_namespaces");
      limit_file << limit << std::flush;
      if (limit_file) {
        auto probed = try_user_namespace();
        answer = probed ? "ok" : probed.error();
      }
    }
    (void)!::write(ends[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string answer;
  std::array<char, 256> buffer{};
  for (ssize_t got; (got = ::read(ends[0], buffer.data(), buffer.size())) > 0;) {
    answer.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (answer == "cannot-test") return std::nullopt;
  return answer;
}

TEST(UserNamespaceProbe, FindsOutWhetherTheSystemLetsAChildMakeAUserNamespace) {
  const struct {
    int limit;
    std::string answer;
  } cases[] = {
      {0, "unshare: No space left on device"},  // switched off by the administrator
      {5, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::optional<std::string> answer = probe_under_limit(c.limit);
    if (!answer) GTEST_SKIP() << "this machine refuses the test's own user namespace";
    EXPECT_EQ(*answer, c.answer);
  }
}

}  // namespace
}  // namespace dorvi::platform::gtk
