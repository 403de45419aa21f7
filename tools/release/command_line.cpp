/*
 * Turns the words after a command's name into a map from option name to its occurrences, each with
 * its list of values, and keeps operands apart. parse_options makes one pass from left to right
 * against the command's table of specs and only returns errors. read_command_line adds the
 * handling of --help and the printing of errors, for commands that take no operands.
 */
#include "tools/release/command_line.h"

#include <algorithm>
#include <utility>

namespace dorvi::tools {

std::optional<std::string> Options::value(std::string_view name) const {
  auto it = given_.find(name);
  // A flag has an occurrence with no values, so it gives nullopt just like an absent option; ask
  // has() about flags.
  if (it == given_.end() || it->second.empty() || it->second.front().empty()) return std::nullopt;
  return it->second.front().front();
}

std::vector<std::vector<std::string>> Options::occurrences(std::string_view name) const {
  auto it = given_.find(name);
  if (it == given_.end()) return {};
  return it->second;
}

std::expected<Options, std::string> parse_options(std::span<const std::string> args,
                                                  std::span<const OptionSpec> specs,
                                                  Operands operands) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (operands == Operands::Allowed) {
      // A lone "--" has this meaning only when operands are allowed. Otherwise it reaches the
      // length test below and is refused as an unexpected argument.
      if (word == "--") {
        options.operands_.insert(options.operands_.end(), args.begin() + i + 1, args.end());
        break;
      }
      if (!word.starts_with("--")) {
        options.operands_.push_back(word);
        continue;
      }
    }
    if (!word.starts_with("--") || word.size() == 2) {
      return std::unexpected("unexpected argument '" + word + "'");
    }
    const std::string_view name = std::string_view(word).substr(2);
    auto spec = std::ranges::find(specs, name, &OptionSpec::name);
    if (spec == specs.end()) return std::unexpected("unknown option " + word);
    // This refusal is what lets value() look at the first occurrence alone without hiding a second
    // one.
    if (options.has(name) && !spec->repeatable) {
      return std::unexpected(word + " may be given only once");
    }
    // A value never starts with "--": a missing value would otherwise swallow the next option.
    const bool too_few = args.size() - i - 1 < static_cast<std::size_t>(spec->values) ||
                         std::any_of(args.begin() + i + 1, args.begin() + i + 1 + spec->values,
                                     [](const std::string& v) { return v.starts_with("--"); });
    // The count is tested first, so the search for "--" cannot run past the end. For "--out --key
    // K", the word after --out starts with "--", so the error is "--out needs 1 value". A single
    // "-" is accepted as a value.
    if (too_few) {
      return std::unexpected(word + " needs " + std::to_string(spec->values) +
                             (spec->values == 1 ? " value" : " values"));
    }
    std::vector<std::string> values(args.begin() + i + 1, args.begin() + i + 1 + spec->values);
    // Skips the values just taken. With "--platform K U S --output F", i goes from 0 to 3 and the
    // loop's own step brings it to 4, at --output.
    i += spec->values;
    options.given_[std::string(name)].push_back(std::move(values));
  }
  return options;
}

std::expected<Options, int> read_command_line(std::string_view command,
                                              std::span<const std::string> args,
                                              std::span<const OptionSpec> specs,
                                              std::string_view usage, std::ostream& out,
                                              std::ostream& err) {
  if (args.size() == 1 && args[0] == "--help") {
    out << usage;
    return std::unexpected(kExitOk);
  }
  auto options = parse_options(args, specs);
  if (!options) {
    err << "dorvi-release " << command << ": " << options.error() << "\n" << usage;
    return std::unexpected(kExitUsage);
  }
  return std::move(*options);
}

}  // namespace dorvi::tools
