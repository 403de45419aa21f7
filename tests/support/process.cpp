/*
 * Forks a child that runs the command under a time limit with its output going to files in a
 * temporary directory, then waits for it and reads those files back. Files, unlike pipes, cannot
 * fill up and block the child while the parent only waits.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dorvi::test_support {

namespace fs = std::filesystem;

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, int timeout_seconds) {
  TempDir capture;
  const fs::path out_path = capture / "out";
  const fs::path err_path = capture / "err";
  // coreutils' timeout bounds the child and everything it starts.
  std::vector<std::string> words{"/usr/bin/timeout", "-k", "5", std::to_string(timeout_seconds)};
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  // These pointers refer into `words`, which must stay unchanged until execv has used them.
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  ProcessResult result;
  int status = 0;
  // A program that ends at timeout's first signal gives 124; a failed fork or a signalled child
  // leaves -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace dorvi::test_support
