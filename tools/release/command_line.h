#pragma once

// A small option reader for dorvi-release: long options only, each with a fixed number of
// values, some of them repeatable (`--platform KEY URL SIGNATURE`).

#include <expected>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::tools {

struct OptionSpec {
  std::string_view name;  // without the leading "--"
  int values = 1;         // 0 for a flag
  bool repeatable = false;
};

class Options {
 public:
  bool has(std::string_view name) const { return given_.contains(std::string(name)); }
  // The single value of a one-value option, when given.
  std::optional<std::string> value(std::string_view name) const;
  // Every occurrence of an option, each with its values.
  std::vector<std::vector<std::string>> occurrences(std::string_view name) const;

 private:
  friend std::expected<Options, std::string> parse_options(std::span<const std::string>,
                                                           std::span<const OptionSpec>);
  std::map<std::string, std::vector<std::vector<std::string>>, std::less<>> given_;
};

// Reads `args` (the words after the command name). The error is a usage message such as
// "unknown option --foo" or "--version needs 1 value".
std::expected<Options, std::string> parse_options(std::span<const std::string> args,
                                                  std::span<const OptionSpec> specs);

// Exit statuses of dorvi-release.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the input is wrong or would be refused by the app
inline constexpr int kExitUsage = 2;   // the command line is wrong

// How every subcommand starts: `--help` alone prints `usage` to `out`, and a command line
// that does not parse is told on `err` ("dorvi-release <command>: why", then `usage`); either
// ends the command with the exit status given as the error. Otherwise the options.
std::expected<Options, int> read_command_line(std::string_view command,
                                              std::span<const std::string> args,
                                              std::span<const OptionSpec> specs,
                                              std::string_view usage, std::ostream& out,
                                              std::ostream& err);

}  // namespace dorvi::tools
