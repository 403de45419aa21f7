/*
 * Starts the application again after an update, first planning the commands as plain data and then
 * running them in order until one succeeds. The executable path and arguments are read from the
 * running process and passed back in by the caller. Planning touches the disk only through the
 * file reader it is given, which relaunch fills with a real one. An attempt either waits for exit
 * status 0 or is content that the process started, and a failure moves on to the next.
 */
#include "updates/install/relaunch.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "updates/install/info_plist.h"
#include "updates/manifest/platform_names.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

// Only args[0] is swapped: {old, --x} becomes {program, --x}. The size check keeps begin() + 1
// valid when args is empty.
std::vector<std::string> with_program(const fs::path& program, std::span<const std::string> args) {
  std::vector<std::string> argv{program.string()};
  if (args.size() > 1) argv.insert(argv.end(), args.begin() + 1, args.end());
  return argv;
}

// Does not wait for success, because the started application keeps running and waiting would block
// until it quits.
LaunchAttempt start_directly(const fs::path& program, std::span<const std::string> args) {
  return {{program, with_program(program, args), StandardStreams::AllNull}, false};
}

// A CFBundleExecutable value is a file name in Contents/MacOS, nothing more.
bool is_plain_file_name(const std::string& name) {
  // Without a slash and with the dot names excluded, the joined path stays directly in
  // Contents/MacOS. A NUL would cut the path short once it is passed on as a C string.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// An empty file gives an empty string, not nullopt: inserting no characters sets the fail bit of
// buffer, not of in.
std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

}  // namespace

std::expected<fs::path, InstallError> running_executable_path() {
  // The qualification selects the function of the outer namespace; an unqualified call would find
  // this one and recurse.
  auto exe = updates::running_executable_path();
  if (!exe || exe->empty()) return std::unexpected(install_path_unknown_error());
  return *exe;
}

std::vector<std::string> running_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return {};
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  // Each argument ends with a NUL byte, the last one included.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::vector<LaunchAttempt> plan_relaunch(const fs::path& executable,
                                         std::span<const std::string> args, LaunchPlatform platform,
                                         const FileReader& read_file) {
  const fs::path macos_dir = executable.parent_path();
  const fs::path contents = macos_dir.parent_path();
  // For /Applications/X.app/Contents/MacOS/x the bundle is /Applications/X.app. A relative
  // Contents/MacOS/x has no bundle folder to name, so it is started directly.
  const bool in_app_bundle = platform == LaunchPlatform::MacOS && macos_dir.filename() == "MacOS" &&
                             contents.filename() == "Contents" && contents.has_parent_path();
  if (!in_app_bundle) return {start_directly(executable, args)};

  // macOS only from here: a Linux relaunch never gets past the line above. Planned on
  // every platform so that the macOS rules are tested on Linux.
  const fs::path bundle = contents.parent_path();
  // -n asks for a new instance even if one is still running. --args must come last, since open
  // passes everything after it to the application.
  std::vector<std::string> open_argv{"/usr/bin/open", "-n", bundle.string(), "--args"};
  if (args.size() > 1) open_argv.insert(open_argv.end(), args.begin() + 1, args.end());
  std::vector<LaunchAttempt> attempts{
      {{"/usr/bin/open", std::move(open_argv), StandardStreams::InputNull}, true}};

  std::optional<std::string> name;
  // An empty reader, an unreadable plist or a missing key all leave name unset, which selects the
  // executable path below.
  if (auto plist = read_file ? read_file(contents / "Info.plist") : std::nullopt) {
    name = plist_top_level_string(*plist, "CFBundleExecutable");
  }
  attempts.push_back(
      start_directly(name && is_plain_file_name(*name) ? macos_dir / *name : executable, args));
  return attempts;
}

std::expected<void, InstallError> run_launch_attempts(std::span<const LaunchAttempt> attempts) {
  // Starting from an error makes an empty list of attempts fail instead of passing as a launch.
  std::expected<void, InstallError> last = std::unexpected(
      spawn_error("the new version", std::make_error_code(std::errc::no_such_file_or_directory)));
  for (const auto& attempt : attempts) {
    if (attempt.wait_for_success) {
      auto status = run_process(attempt.command);
      if (status && *status == 0) return {};
      last = std::unexpected(status ? InstallError{InstallErrorKind::Spawn,
                                                   attempt.command.program.string() +
                                                       " exited with status " +
                                                       std::to_string(*status),
                                                   {}}
                                    : status.error());
      continue;
    }
    auto pid = spawn_process(attempt.command);
    if (pid) return {};
    last = std::unexpected(pid.error());
  }
  return last;
}

std::expected<void, InstallError> relaunch(const fs::path& executable,
                                           std::span<const std::string> args) {
#if defined(__APPLE__)
  constexpr LaunchPlatform platform = LaunchPlatform::MacOS;
#else
  constexpr LaunchPlatform platform = LaunchPlatform::Linux;
#endif
  return run_launch_attempts(plan_relaunch(executable, args, platform, read_whole_file));
}

}  // namespace dorvi::updates::install
