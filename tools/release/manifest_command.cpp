/*
 * Builds the JSON update manifest for a release from the command line and the signature files, and
 * writes it only once the app's own reader accepts it. run_manifest checks the options and the
 * version first, because read_signature compares the version named in each signature with it. Each
 * platform then adds one entry with its URL and the encoded signature file. The finished text goes
 * to `out` or to a file, while warnings and status go to `err`, so `out` holds nothing but the
 * manifest.
 */
#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "tools/release/app_rules.h"
#include "tools/release/command_line.h"
#include "tools/release/commands.h"
#include "tools/release/platform_keys.h"
#include "tools/release/release_files.h"
#include "updates/manifest/manifest.h"
#include "updates/manifest/semver.h"
#include "updates/verification/minisign.h"
#include "updates/verification/text_codecs.h"

namespace dorvi::tools {
namespace {

// "platform" takes three values and may be repeated. The parser enforces the three, so the entries
// can be indexed from 0 to 2 later without a check.
constexpr OptionSpec kSpecs[] = {
    {"version", 1}, {"notes", 1},          {"notes-file", 1}, {"pub-date", 1},
    {"rollout", 1}, {"platform", 3, true}, {"output", 1},
};

constexpr std::string_view kUsage =
    "usage: dorvi-release manifest --version VERSION [--notes TEXT | --notes-file FILE]\n"
    "                              [--pub-date RFC3339] [--rollout PERCENT]\n"
    "                              --platform KEY URL SIGNATURE_FILE... [--output FILE]\n"
    "--rollout offers the release to that share of installs (0-100) when they check by\n"
    "themselves; 'dorvi-release rollout' widens it later.\n";

// The present moment as RFC 3339 in UTC, to the second.
std::string now_rfc3339() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The format yields 20 characters and a terminating zero, so 32 bytes are enough.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The version a signature's trusted comment vouches for: the first TAB-separated field
// that begins with "version:", as the app's verifier reads it.
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
  while (true) {
    // For "timestamp:1<TAB>version:0.2.0" the first field does not match, 12 characters are
    // dropped, and the second gives "0.2.0". Without a tab, substr takes all that is left. The
    // result points into the comment, which must outlive it. A bare "version:" gives an empty
    // view, which counts as naming a version.
    const std::size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with("version:")) return field.substr(8);
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

// The app compares versions without their leading "v"s when both parse, and byte for byte
// otherwise.
bool same_version(std::string_view signed_value, std::string_view announced) {
  auto a = updates::parse_semver(updates::strip_leading_v(signed_value));
  auto b = updates::parse_semver(updates::strip_leading_v(announced));
  // "v0.2.0" and "0.2.0" are equal here. run_manifest has already parsed the announced version, so
  // a signed value that does not parse ends up as different.
  if (a && b) return *a == *b;
  return signed_value == announced;
}

struct PlatformInput {
  std::string key;
  std::string url;
  std::string signature_file;
};

// The signature file's text, checked to be a minisign signature for `version`. A signature
// that names no version is refused when apps of this build refuse it, and only warned about
// (on `err`) otherwise.
std::expected<std::string, std::string> read_signature(const PlatformInput& platform,
                                                       std::string_view version,
                                                       std::ostream& err) {
  auto text = read_whole_file(platform.signature_file);
  if (!text) return std::unexpected(text.error());
  // Tested before the parser runs, so a binary file given by mistake, such as the package itself,
  // gets this short message.
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected(platform.signature_file + ": not a minisign signature file (not text)");
  }
  auto signature = updates::read_minisign_signature(*text);
  if (!signature) {
    return std::unexpected(platform.signature_file +
                           ": not a minisign signature file: " + signature.error().message);
  }
  // A signature that names another version is refused whatever this build's rules are. Those rules
  // matter only when no version is named.
  if (auto named = signed_version(signature->trusted_comment)) {
    if (!same_version(*named, version)) {
      return std::unexpected(
          platform.signature_file + ": signed for version " + std::string(*named) +
          ", but the manifest announces version " + std::string(version) +
          "; sign the package again with -t 'version:" + std::string(version) + "'");
    }
  } else {
    // Made before the branch because both the refusal and the warning show the operator this
    // command.
    const std::string how =
        signing_command(package_of_signature_file(platform.signature_file), version);
    if (app_requires_signed_version()) {
      return std::unexpected(platform.signature_file +
                             ": the signature does not name the version it was signed for, "
                             "and apps of this build refuse such a signature; sign the package "
                             "again with:\n  " +
                             how);
    }
    err << "dorvi-release: warning: " << platform.signature_file
        << " does not name the version it was signed for; sign with\n  " << how
        << "\nso a manifest cannot announce it as another version\n";
  }
  // The whole file is returned, not its parsed parts, because the manifest carries the complete
  // signature file in encoded form.
  return *text;
}

}  // namespace

int run_manifest(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = read_command_line("manifest", args, kSpecs, kUsage, out, err);
  // The error is already the exit status, and it is kExitOk when only --help was asked for.
  if (!options) return options.error();
  const auto version = options->value("version");
  const auto platforms = options->occurrences("platform");
  if (!version || platforms.empty()) {
    err << "dorvi-release manifest: --version and at least one --platform are required\n" << kUsage;
    return kExitUsage;
  }
  if (options->has("notes") && options->has("notes-file")) {
    err << "dorvi-release manifest: give --notes or --notes-file, not both\n";
    return kExitUsage;
  }

  // Stays empty when the option is absent, which is different from 0. A value that does not parse
  // is a usage error, so it returns status 2 and not the 1 that `fail` gives.
  std::optional<int> rollout;
  if (auto text = options->value("rollout")) {
    rollout = parse_percentage(*text);
    if (!rollout) {
      err << "dorvi-release manifest: --rollout takes a whole percentage from 0 to 100, not '"
          << *text << "'\n";
      return kExitUsage;
    }
  }

  auto fail = [&err](std::string_view message) {
    err << "dorvi-release manifest: " << message << "\n";
    return kExitFailed;
  };

  // The version first: every signature is compared with it.
  if (auto parsed = updates::parse_semver(updates::strip_leading_v(*version)); !parsed) {
    return fail("the app would refuse this manifest: version " + *version + ": " +
                parsed.error().message);
  }

  // The ordered form keeps members in the order they are added, so the file starts with the
  // version and ends with the platforms.
  nlohmann::ordered_json manifest;
  manifest["version"] = *version;
  if (auto notes = options->value("notes")) {
    manifest["notes"] = *notes;
  } else if (auto notes_file = options->value("notes-file")) {
    auto text = read_whole_file(*notes_file);
    if (!text) return fail(text.error());
    manifest["notes"] = *text;
  }
  // A given date goes in as typed; the present time is used only when the option is absent.
  manifest["pub_date"] = options->value("pub-date").value_or(now_rfc3339());
  // The test is for presence, so a rollout of 0 is written too. The double braces make an object
  // with one member; single braces would make an array.
  if (rollout) manifest["rollout"] = {{"percentage", *rollout}};

  std::set<std::string, std::less<>> keys;
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  for (const auto& words : platforms) {
    const PlatformInput platform{words[0], words[1], words[2]};
    if (platform.key.empty()) return fail("a platform key must not be empty");
    // Without this check, a second assignment to the same key would silently replace the first
    // entry. The set also serves the platform warning and the final count below.
    if (!keys.insert(platform.key).second)
      return fail("platform " + platform.key + " is given twice");
    auto signature = read_signature(platform, *version, err);
    if (!signature) return fail(signature.error());
    // Base64 turns the signature file, with its line breaks, into a single JSON string.
    entries[platform.key] = {{"url", platform.url},
                             {"signature", updates::encode_base64(*signature)}};
  }
  manifest["platforms"] = std::move(entries);

  // Read back with the app's own reader: a manifest the app would refuse is never written.
  std::string text;
  // dump throws when a string is not valid UTF-8, which can happen with notes taken from a file or
  // the command line.
  try {
    text = manifest.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("the manifest cannot be written as JSON: ") + e.what());
  }
  // Only success or failure counts here; the parsed release is dropped and the text itself is what
  // gets written.
  if (auto release = updates::read_manifest_text(text); !release) {
    return fail("the app would refuse this manifest: " + release.error().message);
  }

  const auto own_keys = this_build_platform_keys();
  // This is only a warning, since the manifest may be meant for other platforms. One matching key
  // is enough to avoid it.
  if (std::ranges::none_of(own_keys, [&](const std::string& k) { return keys.contains(k); })) {
    err << "dorvi-release: warning: no entry for this build's platform keys (";
    for (std::size_t i = 0; i < own_keys.size(); ++i) err << (i ? ", " : "") << own_keys[i];
    err << "); apps of this build will not be offered this release\n";
  }

  const auto output = options->value("output");
  // No --output and "--output -" mean the same: the manifest goes to `out`, and no closing status
  // line is printed.
  if (!output || *output == "-") {
    out << text;
    return kExitOk;
  }
  if (auto written = write_file_atomically(*output, text); !written) return fail(written.error());
  // The status line goes to `err`, so `out` stays empty when the manifest goes to a file.
  err << "dorvi-release: wrote " << *output << " (version " << *version << ", " << keys.size()
      << (keys.size() == 1 ? " platform" : " platforms");
  if (rollout) err << ", rolled out to " << *rollout << " % of installs";
  err << ")\n";
  return kExitOk;
}

}  // namespace dorvi::tools
