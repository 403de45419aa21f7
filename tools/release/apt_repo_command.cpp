// dorvi-release apt-repo: adds a release's .deb to the signed APT repository that apt
// upgrades installations from. The repository is made with Debian's own tools, and its
// signatures are checked as apt checks them before anything is put in place.

#include <set>
#include <string_view>
#include <vector>

#include "tools/release/apt_repository.h"
#include "tools/release/command_line.h"
#include "tools/release/commands.h"
#include "tools/release/signing_key.h"
#include "updates/install/deb_package.h"

namespace dorvi::tools {
namespace {

constexpr OptionSpec kSpecs[] = {
    {"key", 1},
    {"out", 1},
};

constexpr std::string_view kUsage =
    "usage: dorvi-release apt-repo --key KEY --out DIR dorvi_VERSION_amd64.deb...\n"
    "Adds the packages to the APT repository in DIR (made if missing) and signs its indexes.\n"
    "Earlier versions in DIR stay listed. KEY is the id or fingerprint of a secret key in\n"
    "your gpg keyring, or a file that holds one (gpg --export-secret-keys). Publish DIR as\n"
    "the folder that the build setting DORVI_APT_REPOSITORY names.\n";

}  // namespace

int run_apt_repo(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && args[0] == "--help") {
    out << kUsage;
    return kExitOk;
  }
  auto options = parse_options(args, kSpecs, Operands::Allowed);
  if (!options) {
    err << "dorvi-release apt-repo: " << options.error() << "\n" << kUsage;
    return kExitUsage;
  }
  const auto key_name = options->value("key");
  const auto top = options->value("out");
  if (!key_name || !top || options->operands().empty()) {
    err << "dorvi-release apt-repo: give --key, --out and at least one .deb\n" << kUsage;
    return kExitUsage;
  }
  auto fail = [&err](std::string_view message) {
    err << "dorvi-release apt-repo: " << message << "\n";
    return kExitFailed;
  };

  // Only the app's own package goes in: apt would otherwise offer whatever the folder holds
  // to every installation that trusts the key.
  std::vector<DebFacts> debs;
  std::set<std::string> names;
  for (const std::string& file : options->operands()) {
    auto facts = read_deb_facts(file);
    if (!facts) return fail(facts.error());
    if (facts->package != updates::install::kDebPackageName) {
      return fail(file + " is the package '" + facts->package + "', not '" +
                  std::string(updates::install::kDebPackageName) + "'");
    }
    if (facts->architecture != kAptArchitecture) {
      return fail(file + " is built for " + facts->architecture + ", not " +
                  std::string(kAptArchitecture));
    }
    if (!names.insert(pool_path(*facts).string()).second) {
      return fail("version " + facts->version + " is given twice");
    }
    debs.push_back(std::move(*facts));
  }

  auto key = SigningKey::open(*key_name);
  if (!key) return fail(key.error());
  auto made = update_apt_repository(*top, debs, *key);
  if (!made) return fail(made.error());

  out << "dorvi-release: " << *top << ": signed by " << key->fingerprint() << "; lists "
      << updates::install::kDebPackageName;
  for (std::size_t i = 0; i < made->listed_versions.size(); ++i)
    out << (i ? ", " : " ") << made->listed_versions[i];
  out << "\n";
  return kExitOk;
}

}  // namespace dorvi::tools
