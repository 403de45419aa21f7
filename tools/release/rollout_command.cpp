// dorvi-release rollout: shows or changes how far a published release is rolled out. The
// signatures cover the packages, not the manifest, so the share changes without signing
// anything again; every other byte of meaning in the manifest stays as it was.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "tools/release/app_rules.h"
#include "tools/release/command_line.h"
#include "tools/release/commands.h"
#include "tools/release/release_files.h"
#include "updates/manifest/manifest.h"
#include "updates/manifest/rollout.h"

namespace dorvi::tools {
namespace {

constexpr OptionSpec kSpecs[] = {
    {"manifest", 1},
    {"percentage", 1},
    {"platform", 1},
    {"output", 1},
};

constexpr std::string_view kUsage =
    "usage: dorvi-release rollout --manifest latest.json [--percentage PERCENT]\n"
    "                             [--platform KEY] [--output FILE]\n"
    "Without --percentage, prints how far the release is rolled out. With it, sets the share\n"
    "of installs (0-100) that are offered the release when they check by themselves, for the\n"
    "whole manifest or, with --platform, for one platform entry, and writes the manifest back\n"
    "(or to --output; - is standard output). 0 stops a rollout; 100 offers it to everyone.\n";

// Takes the value effective_rollout gives: empty becomes the malformed wording, the full share and
// above becomes every install, and anything lower is printed as a number, so 25 reads "25 % of
// installs" and 0 reads "0 % of installs".
std::string describe(std::optional<int> percentage) {
  if (!percentage) return "malformed (offered to no install)";
  if (*percentage >= updates::kFullRollout) return "100 % (every install)";
  return std::to_string(*percentage) + " % of installs";
}

// Prints the share of the whole release and of each platform entry that has its own.
void print_shares(const updates::Release& release, std::ostream& out) {
  // The empty second argument stands for a platform without a share of its own, so only the
  // release's value goes in.
  out << "version " << release.version.to_string() << ": "
      << describe(updates::effective_rollout(release.rollout, {})) << "\n";
  if (const auto* map = std::get_if<updates::PlatformMap>(&release.platforms)) {
    for (const auto& [key, entry] : *map) {
      // A malformed share counts as the entry's own too, so it is listed and not passed over as if
      // it were absent.
      if (entry.rollout.percentage || entry.rollout.malformed) {
        out << "  " << key << ": " << describe(updates::effective_rollout({}, entry.rollout))
            << " (its own)\n";
      }
    }
  }
}

}  // namespace

// Runs in two modes. Without --percentage it reads the manifest, prints the shares and stops. With
// it, the text is parsed a second time as ordered JSON, one rollout value is replaced, and the
// result must pass the app's reader before it is written.
int run_rollout(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = read_command_line("rollout", args, kSpecs, kUsage, out, err);
  // The error value is itself the exit code to return.
  if (!options) return options.error();
  const auto path = options->value("manifest");
  // --platform and --output only make sense for a change, so giving either without --percentage is
  // a usage error and not silently ignored.
  if (!path ||
      (!options->has("percentage") && (options->has("platform") || options->has("output")))) {
    err << "dorvi-release rollout: give --manifest, and --percentage to change the share\n"
        << kUsage;
    return kExitUsage;
  }
  // Stays empty when the option is absent, which later selects the mode that only prints. Text
  // that does not parse ends the command here, before any file is read, so a typing mistake cannot
  // pass for a request to print.
  std::optional<int> percentage;
  if (auto text = options->value("percentage")) {
    percentage = parse_percentage(*text);
    if (!percentage) {
      err << "dorvi-release rollout: --percentage takes a whole number from 0 to 100, not '"
          << *text << "'\n";
      return kExitUsage;
    }
  }
  auto fail = [&err](std::string_view message) {
    err << "dorvi-release rollout: " << message << "\n";
    return kExitFailed;
  };

  auto text = read_whole_file(*path);
  if (!text) return fail(text.error());
  // Only a manifest the app reads is worth changing.
  auto release = updates::read_manifest_text(*text);
  if (!release)
    return fail(*path + ": the app would refuse this manifest: " + release.error().message);
  // From here on percentage holds a value; the code below dereferences it without asking again.
  if (!percentage) {
    print_shares(*release, out);
    return kExitOk;
  }

  // The app's reader has accepted the text, so it is one JSON object; its key order is kept.
  auto manifest = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return fail(*path + ": not a JSON object");
  // The nested braces build an object with one member, so --percentage 25 gives {"percentage":
  // 25}. It replaces the previous rollout value whole.
  const nlohmann::ordered_json share = {{"percentage", *percentage}};
  const auto platform = options->value("platform");
  std::optional<int> before;
  if (platform) {
    const auto* map = std::get_if<updates::PlatformMap>(&release->platforms);
    // The default iterator is only a placeholder for a manifest without a platform map; the test
    // on the next line checks map first and so never compares it.
    const auto entry = map ? map->find(*platform) : updates::PlatformMap::const_iterator{};
    if (!map || entry == map->end()) return fail(*path + ": no entry for platform " + *platform);
    before = updates::effective_rollout(release->rollout, entry->second.rollout);
    // operator[] would create a missing key, which is why the platform was looked up in the map
    // first.
    manifest["platforms"][*platform]["rollout"] = share;
  } else {
    before = updates::effective_rollout(release->rollout, {});
    manifest["rollout"] = share;
  }

  std::string written;
  try {
    // dump indents by two spaces and throws when a string is not valid UTF-8, hence the handler.
    written = manifest.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("the manifest cannot be written as JSON: ") + e.what());
  }
  // Reads the new text back through the app's own reader before anything is written, so a refused
  // result leaves the file untouched. The messages below take their version and platform entries
  // from this copy.
  auto changed = updates::read_manifest_text(written);
  if (!changed)
    return fail("the app would refuse the changed manifest: " + changed.error().message);

  // Without --output the manifest that was read is itself replaced.
  const auto output = options->value("output").value_or(*path);
  if (output == "-") {
    out << written;
  } else if (auto saved = write_file_atomically(output, written); !saved) {
    return fail(saved.error());
  }
  // Goes to err because out may be carrying the manifest itself when --output is -.
  err << "dorvi-release: " << (output == "-" ? *path : output) << ": version "
      << changed->version.to_string() << (platform ? " for " + *platform : std::string())
      << " now rolled out to " << describe(*percentage) << " (was " << describe(before) << ")\n";
  // A change to the whole release leaves platform entries alone, so each one with its own share is
  // named here.
  if (!platform) {
    if (const auto* map = std::get_if<updates::PlatformMap>(&changed->platforms)) {
      for (const auto& [key, entry] : *map) {
        if (entry.rollout.percentage || entry.rollout.malformed) {
          err << "dorvi-release: warning: platform " << key << " keeps its own rollout of "
              << describe(updates::effective_rollout({}, entry.rollout))
              << "; change it with --platform " << key << "\n";
        }
      }
    }
  }
  return kExitOk;
}

}  // namespace dorvi::tools
