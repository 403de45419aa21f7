#pragma once

// The commands of dorvi-release. Each takes the words after its name, writes its result
// to `out` and its messages to `err`, and returns the process's exit status
// (command_line.h).

#include <ostream>
#include <span>
#include <string>

namespace dorvi::tools {

// Writes the update manifest (platform-map form) after reading it back with the app's own
// manifest reader.
int run_manifest(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Verifies a package and its minisign signature with the app's own verifier.
int run_verify(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Shows or changes the rollout percentage of a published manifest, without signing anything.
int run_rollout(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Prints what this build is (identifier, version, service host, platform keys) as
// key=value lines, for packaging scripts.
int run_info(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Adds .deb packages to a signed APT repository (apt_repository.h).
int run_apt_repo(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace dorvi::tools
