/*
 * Supplies the release tool with the signing rule from the build's updater configuration, a ready
 * minisign command, and parsing of file names and percentages. The functions keep no state and can
 * be called in any order.
 */
#include "tools/release/app_rules.h"

#include <charconv>

#include "updates/manifest/build_updater_section.h"
#include "updates/manifest/rollout.h"
#include "updates/manifest/updater_config.h"

namespace dorvi::tools {

bool app_requires_signed_version() {
  auto config = updates::read_updater_config(updates::build_updater_section());
  // A build whose configuration does not read would not start; the stricter rule is the
  // one that cannot let a bad release through.
  return !config || config->require_signed_version;
}

std::string signing_command(std::string_view package, std::string_view version) {
  return "minisign -S -s dorvi-update.key -m " + std::string(package) +
         " -t \"version:" + std::string(version) + "\"";
}

std::string package_of_signature_file(std::string_view signature_file) {
  constexpr std::string_view suffix = ".minisig";
  // The suffix alone does not count as a package name: app.tar.gz.minisig gives app.tar.gz, while
  // .minisig gives PACKAGE.
  if (signature_file.size() > suffix.size() && signature_file.ends_with(suffix)) {
    return std::string(signature_file.substr(0, signature_file.size() - suffix.size()));
  }
  return "PACKAGE";
}

std::optional<int> parse_percentage(std::string_view text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so 50% is refused, as is a number too large for int.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars accepts a minus sign, so -5 gets this far.
  if (value < 0 || value > updates::kFullRollout) return std::nullopt;
  return value;
}

}  // namespace dorvi::tools
