/*
 * Checks a package the way the app's updater would and says whether it would be accepted. The
 * signature and version come either from a manifest or from the command line, and both routes fill
 * the same Announcement, so the check that follows is shared. The package is opened once, measured
 * and verified through that one descriptor. Success is reported on out and refusals on err, with
 * the exit code telling a usage mistake from a failed check.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "dorvi/build_settings.h"
#include "tools/release/app_rules.h"
#include "tools/release/command_line.h"
#include "tools/release/commands.h"
#include "tools/release/platform_keys.h"
#include "tools/release/release_files.h"
#include "updates/manifest/manifest.h"
#include "updates/manifest/rollout.h"
#include "updates/protocol/transfer_limits.h"
#include "updates/verification/text_codecs.h"
#include "updates/verification/verify.h"

namespace dorvi::tools {
namespace {

constexpr OptionSpec kSpecs[] = {
    {"package", 1},
    {"signature", 1},
    {"version", 1},
    {"manifest", 1},
    {"platform", 1},
    {"public-key", 1},
    {"require-signed-version", 0},
};

constexpr std::string_view kUsage =
    "usage: dorvi-release verify --package FILE --signature FILE.minisig --version VERSION\n"
    "                            [--public-key FILE.pub] [--require-signed-version]\n"
    "       dorvi-release verify --package FILE --manifest latest.json [--platform KEY]\n"
    "                            [--public-key FILE.pub] [--require-signed-version]\n"
    "Without --public-key the key built into this build of the app is used. A signature\n"
    "must name the version it was signed for whenever apps of this build demand it\n"
    "(--require-signed-version demands it in any case).\n";

// What the app would check: the signature text (base64 of the .minisig file) and the
// version the update endpoint announces.
struct Announcement {
  // A manifest entry's signature is used as it stands; a signature file is encoded to match it.
  std::string signature_base64;
  std::string version;
  // Empty when the signature and version were given as options, which say nothing about a rollout.
  std::optional<int> rollout;  // the share of installs, when read from a manifest
};

// From the manifest, exactly as an app of this build would read it and pick its entry.
std::expected<Announcement, std::string> announcement_from_manifest(
    const std::string& path, std::optional<std::string> key) {
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(text.error());
  auto release = updates::read_manifest_text(*text);
  if (!release)
    return std::unexpected(path +
                           ": the app would refuse this manifest: " + release.error().message);
  // Null when the manifest holds a map of platforms. When it holds a single entry, that entry is
  // used and key is not consulted.
  const updates::PlatformEntry* entry = std::get_if<updates::PlatformEntry>(&release->platforms);
  if (const auto* map = std::get_if<updates::PlatformMap>(&release->platforms)) {
    // A key given with --platform is the only one tried. Otherwise the build's own keys are tried,
    // the longer one with the bundle type first.
    const std::vector<std::string> keys =
        key ? std::vector<std::string>{*key} : this_build_platform_keys();
    // The first match wins, so a bundle-specific entry takes precedence over the general one even
    // when the manifest has both.
    for (const auto& k : keys) {
      if (auto it = map->find(k); it != map->end()) {
        entry = &it->second;
        break;
      }
    }
    if (!entry) {
      std::string tried;
      for (const auto& k : keys) tried += (tried.empty() ? "" : ", ") + k;
      return std::unexpected(path + ": no entry for platform " + tried);
    }
  }
  // Passes both the release's and the entry's share, as the rollout command does when it reports a
  // platform's previous share. An empty result is treated as a refusal, while a share of 0 is
  // valid and goes on to the signature check.
  const auto rollout = updates::effective_rollout(release->rollout, entry->rollout);
  if (!rollout) {
    return std::unexpected(path +
                           ": the app would not offer this release: its rollout percentage is "
                           "not a whole number from 0 to 100");
  }
  return Announcement{entry->signature, release->version.to_string(), *rollout};
}

}  // namespace

int run_verify(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = read_command_line("verify", args, kSpecs, kUsage, out, err);
  if (!options) return options.error();
  const auto package_path = options->value("package");
  const bool from_manifest = options->has("manifest");
  const bool from_files = options->has("signature") || options->has("version");
  // The equality rejects two cases at once: neither source given, and both given. The next line
  // rejects half a pair, such as --signature without --version, and the last one rejects
  // --platform where there is no manifest to look in.
  if (!package_path || from_manifest == from_files ||
      (from_files && !(options->has("signature") && options->has("version"))) ||
      (!from_manifest && options->has("platform"))) {
    err << "dorvi-release verify: give --package with either --manifest or both --signature and "
           "--version\n"
        << kUsage;
    return kExitUsage;
  }
  auto fail = [&err](std::string_view message) {
    err << "dorvi-release verify: " << message << "\n";
    return kExitFailed;
  };

  // Filled by exactly one of the two branches; a failed read returns before it is used.
  Announcement announced;
  if (from_manifest) {
    auto found =
        announcement_from_manifest(*options->value("manifest"), options->value("platform"));
    if (!found) return fail(found.error());
    announced = std::move(*found);
  } else {
    auto signature = read_whole_file(*options->value("signature"));
    if (!signature) return fail(signature.error());
    // The file's bytes are encoded whole, since the verifier takes the signature as base64 of the
    // .minisig file.
    announced = {updates::encode_base64(*signature), *options->value("version"), std::nullopt};
  }

  // Starts as the key built into this build and is replaced only when --public-key names a file,
  // whose whole content is encoded in the same way.
  std::string public_key(dorvi::build::updater_pubkey);
  if (auto key_path = options->value("public-key")) {
    auto key = read_whole_file(*key_path);
    if (!key) return fail(key.error());
    public_key = updates::encode_base64(*key);
  }

  // Streamed through the verifier: a package of any size costs a fixed amount of memory.
  const int package_fd = ::open(package_path->c_str(), O_RDONLY | O_CLOEXEC);
  // After this point each return has to close the descriptor first.
  if (package_fd < 0) return fail("cannot read " + *package_path + ": " + std::strerror(errno));
  // Asks the open descriptor and not the path, so the type and size belong to the very file that
  // is verified. The size is compared with the limit only once the file is known to be regular.
  struct stat package_stat{};
  if (::fstat(package_fd, &package_stat) != 0 || !S_ISREG(package_stat.st_mode)) {
    ::close(package_fd);
    return fail("cannot read " + *package_path + ": it is not a regular file");
  }
  // The app stops reading a package at its size limit; such a package would never install.
  if (static_cast<std::uint64_t>(package_stat.st_size) > updates::kMaxPackageBytes) {
    ::close(package_fd);
    // A package of exactly the limit passes; one byte more is refused here, before any signature
    // work.
    err << "dorvi-release verify: the app would refuse " << *package_path << ":\n"
        << "it is larger than the app's limit of " << updates::kMaxPackageBytes << " bytes\n";
    return kExitFailed;
  }
  // The package and its digest stay empty because the content reaches the verifier through the
  // descriptor.
  const updates::VerifyRequest request{
      .package = {},
      .signature_base64 = announced.signature_base64,
      .public_key_base64 = public_key,
      .announced_version = announced.version,
      .require_signed_version =
          app_requires_signed_version() || options->has("require-signed-version"),
      .package_digest = std::nullopt,
  };
  // The descriptor is closed before the result is looked at, so the failure and success paths
  // below need no cleanup.
  auto verified = updates::verify_package_file(package_fd, request);
  ::close(package_fd);
  if (!verified) {
    // The app's message exactly as the updater would report it, on a line of its own.
    err << "dorvi-release verify: the app would refuse " << *package_path << ":\n"
        << verified.error().message << "\n";
    // Only this failure is cured by signing again with a version, so only here is the command to
    // do so printed.
    if (verified.error().kind == updates::UpdateErrorKind::SignatureVersionMissing) {
      err << "Sign the package again, naming its version:\n  "
          << signing_command(*package_path, announced.version) << "\n";
    }
    return kExitFailed;
  }
  out << "verified: " << *package_path << " is signed for version " << announced.version
      << (options->has("public-key") ? " with the given key\n" : " with this build's update key\n");
  // A partial rollout is information and not a failure: the exit code stays kExitOk even at 0 %.
  // Nothing is printed for a full rollout or when no manifest was read.
  if (announced.rollout && *announced.rollout < updates::kFullRollout) {
    out << "rollout: offered to " << *announced.rollout
        << " % of installs when they check by themselves\n";
  }
  return kExitOk;
}

}  // namespace dorvi::tools
