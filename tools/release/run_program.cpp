/*
 * Starts a program with posix_spawnp, waits for it to end and hands back its exit status and
 * output. Output is collected in temporary files and not pipes, so the child can write any amount
 * to both streams while the parent only waits. The files are read back after the child has ended.
 */
#include "tools/release/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/c_deleter.h"

extern char** environ;

namespace dorvi::tools {

namespace {

using File = base::CHandle<std::FILE, std::fclose>;

// An unnamed temporary file: the child writes into it, and nothing is left behind.
std::expected<File, std::string> temporary_file() {
  File file(std::tmpfile());
  if (!file)
    return std::unexpected(std::string("cannot make a temporary file: ") + std::strerror(errno));
  return file;
}

// The child writes through a duplicate of this descriptor and so moves the shared file position;
// without the rewind, reading would start at the end of what it wrote.
std::string read_back(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[8192];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// Ties the spawn actions to a scope, so that every early return releases them. Copying is off
// because two copies would destroy the same actions twice.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::expected<ProgramResult, std::string> run_program(const ProgramRun& run) {
  if (run.argv.empty()) return std::unexpected("no program to run");
  const std::string& name = run.argv.front();
  auto out = temporary_file();
  if (!out) return std::unexpected(out.error());
  auto err = temporary_file();
  if (!err) return std::unexpected(err.error());

  FileActions files;
  // The child finds its input at its end at once and cannot wait for someone to type.
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (run.output_file) {
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, run.output_file->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&files.actions, fileno(out->get()), STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&files.actions, fileno(err->get()), STDERR_FILENO);
  // Actions run in the order they were added. The output file is opened before this change of
  // directory, so a relative output_file is resolved against the parent's directory.
  if (!run.directory.empty())
    posix_spawn_file_actions_addchdir_np(&files.actions, run.directory.c_str());

  // These pointers borrow the strings in run.argv, and the list must end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& word : run.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH in the parent's environment, as the operator's shell does.
  const int spawned =
      posix_spawnp(&pid, name.c_str(), &files.actions, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number and does not report it through errno.
  if (spawned != 0) {
    return std::unexpected(name + ": " +
                           (spawned == ENOENT ? std::string("not found") : std::strerror(spawned)));
  }
  int wait_status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(name + ": " + std::strerror(errno));
  }
  ProgramResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  if (!run.output_file) result.out = read_back(out->get());
  result.err = read_back(err->get());
  return result;
}

std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  // With count 2, "a\nb\nc" is cut after the second newline and then trimmed to "a\nb". Text with
  // fewer lines is taken to its end.
  for (int line = 0; line < count; ++line) {
    const std::size_t next = text.find('\n', end);
    if (next == std::string::npos) {
      end = text.size();
      break;
    }
    end = next + 1;
  }
  std::string lines = text.substr(0, end);
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == ' ')) lines.pop_back();
  return lines;
}

}  // namespace dorvi::tools
