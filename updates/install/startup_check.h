#pragma once

// A new version must prove that it starts. After an installation the old process starts the
// new one with a pipe on which the new one reports, once its main window is up; the old
// process waits for that report with its windows closed. When the new process ends, closes
// the pipe without a report, or stays silent past the time limit, the previous bundle (kept
// beside the install location by the installation) is put back and started instead. Every
// outcome stays silent, as every update failure does.
//
// Linux only: the macOS plan starts the new version through the system's launcher, which
// passes no descriptor on.

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "updates/install/file_ops.h"

namespace dorvi::updates::install {

// The environment variable that names the report descriptor in the new process.
inline constexpr std::string_view kStartupReportVariable = "DORVI_STARTUP_REPORT_FD";
inline constexpr std::chrono::seconds kStartupLimit{30};

// The new process's side, first step: takes the report descriptor named by the variable, if
// any, and removes the variable, so that nothing this process starts (the web engine's
// processes, a later restart) inherits either. Call it first thing on the main thread,
// before any other thread exists (it changes the environment).
void take_startup_report();

// The new process's side: reports that the main window is up, when this process was started
// for a check, and closes the descriptor; does nothing otherwise. Call it once, on the main
// thread, when the main window has been shown; it takes the report first if
// take_startup_report() was not called.
void report_started();

// Starts `executable` with `args` (args[0] is replaced by the path) and waits up to `limit`
// for its report. True when it reported; otherwise the process is stopped (SIGKILL, by its
// id) if it still runs, and false. Blocking; the thread that performs the restart.
bool start_and_confirm(const std::filesystem::path& executable, std::span<const std::string> args,
                       std::chrono::milliseconds limit);

enum class RestartOutcome {
  NewVersionRunning,  // reported in time; the previous bundle is removed
  RolledBack,         // the previous bundle is back in place and was started
  RollbackFailed,     // the previous bundle could not be put back (it is kept where it was)
};

// start_and_confirm for the installed `executable` inside `install_location`; on failure
// puts `previous` back at the install location (one exchange where the file system can,
// else renames), removes the failed bundle and starts the previous version with the same
// arguments, without a check. Blocking; the thread that performs the restart.
RestartOutcome confirm_or_roll_back(FileOps& files, const std::filesystem::path& executable,
                                    std::span<const std::string> args,
                                    const std::filesystem::path& install_location,
                                    const std::filesystem::path& previous,
                                    std::chrono::milliseconds limit = kStartupLimit);

}  // namespace dorvi::updates::install
