#pragma once

// Runs a program for a test: with an argument vector (no shell), bounded in time; returns
// its exit status and what it wrote. Any thread.

#include <map>
#include <string>
#include <vector>

namespace dorvi::test_support {

struct ProcessResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `env` entries are set on top of the test's own environment (an empty value unsets).
// The program is stopped after `timeout_seconds`.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          int timeout_seconds = 120);

}  // namespace dorvi::test_support
