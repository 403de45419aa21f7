#pragma once

// A small option reader for dorvi-release: long options, each with a fixed number of
// values, some of them repeatable (`--platform KEY URL SIGNATURE`), and, for commands that
// take files, operands (`apt-repo ... dorvi_0.2.0_amd64.deb`).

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

// Whether a command takes operands besides its options.
enum class Operands { Refused, Allowed };

class Options {
 public:
  bool has(std::string_view name) const { return given_.contains(std::string(name)); }
  // The single value of a one-value option, when given.
  std::optional<std::string> value(std::string_view name) const;
  // Every occurrence of an option, each with its values.
  std::vector<std::vector<std::string>> occurrences(std::string_view name) const;
  // The words that are neither options nor their values, in command-line order.
  const std::vector<std::string>& operands() const { return operands_; }

 private:
  friend std::expected<Options, std::string> parse_options(std::span<const std::string>,
                                                           std::span<const OptionSpec>, Operands);
  std::map<std::string, std::vector<std::vector<std::string>>, std::less<>> given_;
  std::vector<std::string> operands_;
};

// Reads `args` (the words after the command name). The error is a usage message such as
// "unknown option --foo" or "--version needs 1 value". With Operands::Allowed, a word that
// does not start with "--" and is no option's value is an operand, and every word after a
// lone "--" is one too (a file whose name starts with "--").
std::expected<Options, std::string> parse_options(std::span<const std::string> args,
                                                  std::span<const OptionSpec> specs,
                                                  Operands operands = Operands::Refused);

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
