#pragma once

// What apps of this build demand of a release, read from the app's own updater
// configuration (updates/manifest/build_updater_section.h), so the tool and the app cannot
// disagree.

#include <optional>
#include <string>
#include <string_view>

namespace dorvi::tools {

// Whether apps of this build refuse a signature whose trusted comment names no version.
bool app_requires_signed_version();

// The minisign command that signs `package` so that its signature names `version`.
std::string signing_command(std::string_view package, std::string_view version);

// The package a signature file belongs to, by minisign's naming (PACKAGE.minisig);
// "PACKAGE" when the name does not say.
std::string package_of_signature_file(std::string_view signature_file);

// A rollout percentage given on the command line: a whole number from 0 to 100.
std::optional<int> parse_percentage(std::string_view text);

}  // namespace dorvi::tools
