// dorvi-release: release tooling for operators. Signing stays with the minisign tool; this
// command writes the update manifest and checks packages exactly as the app will.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/release/command_line.h"
#include "tools/release/commands.h"

namespace {

// Written by hand, apart from the dispatch in main, so a new command has to be added in both
// places.
constexpr std::string_view kUsage =
    "usage: dorvi-release COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  manifest  write the update manifest (latest.json) for a release\n"
    "  verify    check a package and its .minisig as the app will\n"
    "  rollout   show or change the share of installs a published release is offered to\n"
    "  apt-repo  add .deb packages to the signed APT repository that apt updates from\n"
    "  info      print this build's identifier, version, service host and platform keys\n"
    "\n"
    "Run 'dorvi-release COMMAND --help' for a command's options.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace dorvi::tools;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? std::cerr : std::cout) << kUsage;
    // Help that was asked for is a success and goes to standard output. A call with no words is a
    // usage error with status 2 and its text on standard error, so a script does not take it for a
    // result.
    return args.empty() ? kExitUsage : kExitOk;
  }
  const std::string command = args[0];
  // The commands expect only their own words, without the command name.
  args.erase(args.begin());
  // Commands recognise help only as a lone "--help", so a leading -h replaces all the words.
  // "manifest -h --version 1" therefore prints the usage of manifest.
  if (!args.empty() && args[0] == "-h") args = {"--help"};
  if (command == "manifest") return run_manifest(args, std::cout, std::cerr);
  if (command == "verify") return run_verify(args, std::cout, std::cerr);
  if (command == "rollout") return run_rollout(args, std::cout, std::cerr);
  if (command == "apt-repo") return run_apt_repo(args, std::cout, std::cerr);
  if (command == "info") return run_info(args, std::cout, std::cerr);
  std::cerr << "dorvi-release: unknown command '" << command << "'\n" << kUsage;
  return kExitUsage;
}
