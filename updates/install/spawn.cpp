/*
 * Runs a program through posix_spawn with explicit arguments, descriptors and environment, and
 * collects its exit status. spawn_process records the descriptor changes as file actions, which
 * the child performs in the order they were added, then builds the argument and environment arrays
 * and starts the program. The caller owns the returned process id and hands it to wait_for_exit if
 * it needs the result; run_process does both.
 */
#include "updates/install/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

extern char** environ;

namespace dorvi::updates::install {

namespace {

// Destroys the actions on every return path, but only if their initialisation succeeded. Copying
// is disabled so that they are not destroyed twice.
struct FileActions {
  posix_spawn_file_actions_t actions{};
  bool ready = false;
  FileActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
  ~FileActions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

std::error_code errno_code(int value) { return {value, std::system_category()}; }

}  // namespace

std::expected<pid_t, InstallError> spawn_process(const ProcessCommand& command,
                                                 const ChildExtras& extras) {
  const std::string program = command.program.string();
  if (command.argv.empty())
    return std::unexpected(spawn_error(program, std::make_error_code(std::errc::invalid_argument)));
  FileActions fa;
  if (!fa.ready)
    return std::unexpected(
        spawn_error(program, std::make_error_code(std::errc::not_enough_memory)));
  if (command.streams != StandardStreams::Inherit) {
    posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (command.streams == StandardStreams::AllNull) {
    posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Added after the /dev/null actions, so the given descriptor wins for standard output even with
  // AllNull.
  if (extras.output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa.actions, extras.output_fd, STDOUT_FILENO);
  }
  // Closing starts at 3, or at 4 when a descriptor is passed as number 3. It has to be the last
  // action, because the duplications above still need their source descriptors.
  int first_closed = STDERR_FILENO + 1;
  if (extras.pass_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa.actions, extras.pass_fd, kPassedFd);
    first_closed = kPassedFd + 1;
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The new process should not hold this one's sockets, pipes and files open.
  posix_spawn_file_actions_addclosefrom_np(&fa.actions, first_closed);
#endif

  std::vector<char*> argv;
  argv.reserve(command.argv.size() + 1);
  // The array only borrows the strings, which command keeps alive during the call; posix_spawn
  // takes non-const pointers, hence the cast.
  for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // An added entry replaces the inherited one of the same name.
  auto replaced = [&](std::string_view inherited) {
    for (const auto& entry : extras.environment) {
      // The name keeps its equals sign, so LANG=C replaces LANG=de but leaves LANGUAGE=en alone.
      const std::string_view name = std::string_view(entry).substr(0, entry.find('=') + 1);
      if (inherited.starts_with(name)) return true;
    }
    return false;
  };
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replaced(*e)) env.push_back(*e);
  }
  for (const auto& entry : extras.environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &fa.actions, nullptr, argv.data(), env.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected(spawn_error(program, errno_code(rc)));
  return pid;
}

std::expected<int, InstallError> wait_for_exit(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    // A signal handled by this process can interrupt the wait while the child still runs, so the
    // wait is repeated.
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(spawn_error("waitpid", errno_code(errno)));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Exit statuses range from 0 to 255, so -1 cannot be mistaken for one.
  return -1;
}

std::expected<int, InstallError> run_process(const ProcessCommand& command) {
  auto pid = spawn_process(command);
  if (!pid) return std::unexpected(pid.error());
  return wait_for_exit(*pid);
}

}  // namespace dorvi::updates::install
