#pragma once

// Starting the freshly installed application after an update, with this process's
// command-line arguments. The process itself then exits with status 0 (the shell's
// restart does that after its clean-up; nothing here exits).
//
// The commands are planned by portable code, so the macOS rules are tested on every
// platform, and then run in order until one succeeds.
//
// Runs on whichever thread performs the shell's restart: the main thread once its event
// loop has ended, or the calling thread when the exit could not be handed to the loop.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "updates/install/install_error.h"
#include "updates/install/spawn.h"

namespace dorvi::updates::install {

enum class LaunchPlatform { Linux, MacOS };

struct LaunchAttempt {
  ProcessCommand command;
  // Run and wait: only exit status 0 counts (the system's application launcher).
  // Otherwise starting the process is success.
  bool wait_for_success = false;

  bool operator==(const LaunchAttempt&) const = default;
};

// Reads a whole file; nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The path of the running executable (/proc/self/exe on Linux). Capture it at start-up:
// once an update has replaced the bundle, the kernel reports the moved-away or deleted file.
std::expected<std::filesystem::path, InstallError> running_executable_path();

// This process's command-line arguments, argv[0] first, as the kernel keeps them
// (/proc/self/cmdline on Linux); empty when they cannot be read. Capture them at start-up
// with the executable path, so the relaunch passes them on.
std::vector<std::string> running_arguments();

// The launch attempts, in order, for `executable` with the process's arguments `args`
// (args[0] is the process's own name and is replaced by the started program's path).
//
// Linux: the executable itself, standard streams connected to /dev/null.
// macOS, inside Name.app/Contents/MacOS: "/usr/bin/open -n <bundle> --args <args...>"
// (waited for, stdin from /dev/null); then the Info.plist's CFBundleExecutable in
// Contents/MacOS, or the executable itself when the plist cannot be read or lacks a plain
// file name there, all streams to /dev/null. Outside a bundle: the executable itself.
std::vector<LaunchAttempt> plan_relaunch(const std::filesystem::path& executable,
                                         std::span<const std::string> args, LaunchPlatform platform,
                                         const FileReader& read_file);

// Runs the attempts in order and stops at the first that succeeds; the last error otherwise.
std::expected<void, InstallError> run_launch_attempts(std::span<const LaunchAttempt> attempts);

// plan_relaunch for this platform with the real file system, then run_launch_attempts.
std::expected<void, InstallError> relaunch(const std::filesystem::path& executable,
                                           std::span<const std::string> args);

}  // namespace dorvi::updates::install
