#pragma once

// Starting processes with an argument vector (never through a shell), for the privileged
// replacement and the relaunch.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "updates/install/install_error.h"

namespace dorvi::updates::install {

enum class StandardStreams {
  Inherit,    // the child shares this process's standard streams
  InputNull,  // standard input from /dev/null, output and error shared
  AllNull,    // all three connected to /dev/null
};

// The descriptor number under which ProcessCommand::pass_fd reaches the child.
inline constexpr int kPassedFd = 3;

struct ProcessCommand {
  std::filesystem::path program;  // absolute path; no search in PATH
  std::vector<std::string> argv;  // argv[0] first
  StandardStreams streams = StandardStreams::Inherit;

  bool operator==(const ProcessCommand&) const = default;
};

// What a child gets beyond the command: one descriptor and some environment entries.
struct ChildExtras {
  int pass_fd = -1;  // a descriptor of this process that the child gets as kPassedFd
  std::vector<std::string> environment;  // "NAME=value", replacing an inherited NAME
  int output_fd = -1;                    // when set, the child's standard output goes there
};

// Starts the command with this process's environment. Descriptors other than the three
// standard streams (and the passed one) are not passed on. Returns the child's process id.
std::expected<pid_t, InstallError> spawn_process(const ProcessCommand& command,
                                                 const ChildExtras& extras = {});

// Waits for a child; returns its exit status, or -1 when a signal ended it.
std::expected<int, InstallError> wait_for_exit(pid_t pid);

// spawn_process, then wait_for_exit.
std::expected<int, InstallError> run_process(const ProcessCommand& command);

}  // namespace dorvi::updates::install
