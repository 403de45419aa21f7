#pragma once

// Runs the Debian tools that dorvi-release drives (apt-ftparchive, gpg, gpgv, gzip): with an
// argument vector, never through a shell, found on PATH as an operator's shell would find
// them. Blocking; the tool's only thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorvi::tools {

struct ProgramRun {
  explicit ProgramRun(std::vector<std::string> words) : argv(std::move(words)) {}
  ProgramRun& in(std::filesystem::path dir) {
    directory = std::move(dir);
    return *this;
  }
  ProgramRun& output_to(std::filesystem::path file) {
    output_file = std::move(file);
    return *this;
  }

  std::vector<std::string> argv;    // argv[0] is the program's name, looked up on PATH
  std::filesystem::path directory;  // the child's working directory; empty: this one's
  // When set, the child's standard output goes to this file (created or truncated) instead
  // of being collected, for output that is data rather than text.
  std::optional<std::filesystem::path> output_file;
};

struct ProgramResult {
  int status = -1;  // exit status; -1 when a signal ended the program
  std::string out;  // standard output, unless it went to a file
  std::string err;  // standard error
};

// The error says which program could not be started and why ("apt-ftparchive: not found").
std::expected<ProgramResult, std::string> run_program(const ProgramRun& run);

// The first lines of a program's standard error, for a message that says why it failed.
std::string first_lines(const std::string& text, int count = 6);

}  // namespace dorvi::tools
