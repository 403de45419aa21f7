/*
 * Turns configuration and caller options into a fixed set of settings, then answers the questions
 * of one update check from them. Creation does everything that can fail about the machine first:
 * endpoints, architecture, executable and install location. A check can then fill in an endpoint's
 * URL, decide whether a release is worth offering, pick its platform entry and copy both into an
 * OfferedUpdate. These later steps are const and share only the settings, so none depends on state
 * left behind by another.
 */
#include "updates/protocol/updater.h"

#include "base/text.h"
#include "updates/manifest/platform_names.h"
#include "updates/protocol/transfer_limits.h"

namespace dorvi::updates {
namespace {

// The search resumes behind the inserted text, so a value that contains `from` itself is not
// expanded again and the loop ends. `from` must not be empty: an empty text is found at every
// position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

// Configuration errors are reported before version errors, because the section is read first. The
// other overload does the rest.
std::expected<Updater, UpdateError> Updater::create(const nlohmann::json& config_section,
                                                    std::string_view running_version,
                                                    UpdaterOptions options) {
  auto config = read_updater_config(config_section);
  if (!config) return std::unexpected(config.error());
  auto version = parse_semver(running_version);
  if (!version) return std::unexpected(version.error());
  return create(*config, *version, std::move(options));
}

std::expected<Updater, UpdateError> Updater::create(const UpdaterConfig& config,
                                                    const SemVer& running_version,
                                                    UpdaterOptions options) {
  UpdaterSettings s;
  if (options.endpoints) {
    // One malformed address fails the whole creation; the remaining ones are not used without it.
    for (const auto& text : *options.endpoints) {
      auto url = parse_absolute_url(text);
      if (!url) return std::unexpected(url.error());
      s.endpoints.push_back(std::move(*url));
    }
  } else {
    s.endpoints = config.endpoints;
  }
  // Covers both sources: a replacement list that is present but empty ends here too and does not
  // fall back to the configured one.
  if (s.endpoints.empty()) return std::unexpected(no_endpoints_error());

  auto arch = architecture_name();
  if (!arch) return std::unexpected(arch.error());

  std::filesystem::path executable;
  if (options.executable_path) {
    executable = *options.executable_path;
  } else {
    auto found = running_executable_path();
    if (!found) return std::unexpected(found.error());
    executable = std::move(*found);
  }
  auto location = install_location_for(executable);
  if (!location) return std::unexpected(location.error());

  s.public_key = config.public_key;
  s.require_signed_version = config.require_signed_version;
  s.running_version = running_version;
  s.architecture = std::string(*arch);
  s.bundle_type = std::string(bundle_type_name());
  s.target = std::move(options.target);
  s.headers = std::move(options.headers);
  // Every check ends: a server that answers without end is cut off by this limit.
  s.timeout = options.timeout.value_or(kCheckTimeLimit);
  s.proxy = std::move(options.proxy);
  s.desktop_proxy = std::move(options.desktop_proxy);
  s.no_proxy = options.no_proxy;
  s.version_rule = std::move(options.version_rule);
  // A rule from the caller wins over allow_downgrades. The test reads `s.version_rule` because the
  // option was moved from just above.
  if (!s.version_rule && config.allow_downgrades) {
    // Any difference at all, pre-release and build metadata included, is worth offering.
    s.version_rule = [](const SemVer& running, const Release& release) {
      return release.version != running;
    };
  }
  s.install_location = std::move(*location);
  s.log = std::move(options.log);
  return Updater(std::move(s));
}

// Without a rule only a strictly higher version counts: running 1.2.0, a release 1.2.1 is offered,
// 1.2.0 and 1.1.9 are not.
bool Updater::should_offer(const Release& release) const {
  if (settings_.version_rule) return settings_.version_rule(settings_.running_version, release);
  return compare(release.version, settings_.running_version) > 0;
}

std::expected<std::vector<std::string>, UpdateError> Updater::platform_keys() const {
  if (settings_.target) return std::vector<std::string>{*settings_.target};
  auto os = os_name();
  if (!os) return std::unexpected(os.error());
  std::string short_key = std::string(*os) + "-" + settings_.architecture;
  // The short key names the archive, which an installation that dpkg made never installs.
  if (settings_.bundle_type == "deb")
    return std::vector<std::string>{short_key + "-" + settings_.bundle_type};
  // The longer key comes first so that an entry made for this bundle type beats the general one.
  // With OS name "linux", "x86_64" and "app" the keys are "linux-x86_64-app", then "linux-x86_64".
  return std::vector<std::string>{short_key + "-" + settings_.bundle_type, short_key};
}

std::expected<PlatformEntry, UpdateError> Updater::select_platform(const Release& release) const {
  auto keys = platform_keys();
  if (!keys) return std::unexpected(keys.error());
  // A release with a single entry applies to every platform, so the keys are not compared, not
  // even a custom target.
  if (const auto* single = std::get_if<PlatformEntry>(&release.platforms)) return *single;
  const auto& map = std::get<PlatformMap>(release.platforms);
  for (const auto& key : *keys)
    if (auto it = map.find(key); it != map.end()) return it->second;
  if (settings_.target) return std::unexpected(platform_missing_error(*settings_.target));
  std::string list = "[";
  // Gives the error a quoted list in the order tried, such as ["linux-x86_64-app",
  // "linux-x86_64"].
  for (std::size_t i = 0; i < keys->size(); ++i) list += (i ? ", \"" : "\"") + (*keys)[i] + "\"";
  list += "]";
  return std::unexpected(fallback_platforms_missing_error(list));
}

OfferedUpdate Updater::make_offered_update(const Release& release,
                                           const PlatformEntry& entry) const {
  OfferedUpdate u;
  u.running_version = settings_.running_version.to_string();
  u.version = release.version.to_string();
  u.date = release.pub_date;
  u.notes = release.notes;
  // This method cannot return an error, hence the placeholder text. After a successful
  // select_platform() the OS name was already found, or a custom target made it unnecessary.
  u.target = settings_.target ? *settings_.target : std::string(os_name().value_or("unknown"));
  u.download_url = entry.url;
  u.signature = entry.signature;
  u.raw_manifest = release.raw;
  // Malformed (check() offers nothing then): no install is in a share of 0.
  u.rollout_percentage = effective_rollout(release.rollout, entry.rollout).value_or(0);
  u.headers = settings_.headers;
  u.proxy = settings_.proxy;
  u.no_proxy = settings_.no_proxy;
  u.desktop_proxy = settings_.desktop_proxy;
  // The timeout in the settings bounds the check alone; a package gets its own, longer limit,
  // which the caller may change on the returned update.
  u.download_timeout = kDownloadTimeLimit;
  u.public_key = settings_.public_key;
  u.require_signed_version = settings_.require_signed_version;
  u.install_location = settings_.install_location;
  return u;
}

std::string encode_version_for_url(std::string_view version) {
  std::string out;
  for (char c : version) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the comparisons below.
    auto u = static_cast<unsigned char>(c);
    // "+" starts build metadata but is often read as a space in a query, so "1.2.0+b5" becomes
    // "1.2.0%2Bb5".
    if (u <= 0x1F || u == 0x7F || u == '+' || u >= 0x80) {
      out += '%';
      out += base::hex_upper(u);
    } else {
      out += c;
    }
  }
  return out;
}

// Only the version is encoded; the other values go in as they are. Parsing the filled-in text
// again reports a result that is no longer a valid URL.
std::expected<Url, UpdateError> Updater::endpoint_url(const Url& endpoint) const {
  std::string target;
  if (settings_.target) {
    target = *settings_.target;
  } else {
    auto os = os_name();
    if (!os) return std::unexpected(os.error());
    target = std::string(*os);
  }
  // Kept in a named string because the table below holds only views, which would dangle on a
  // temporary.
  const std::string version = encode_version_for_url(settings_.running_version.to_string());
  std::string text = endpoint.text;
  // URL normalisation percent-encodes braces in the path while a query keeps them, so
  // both spellings of every variable are filled in, the encoded ones first.
  const std::pair<std::string_view, std::string_view> variables[] = {
      {"current_version", version},
      {"target", target},
      {"arch", settings_.architecture},
      {"bundle_type", settings_.bundle_type},
  };
  for (auto [name, value] : variables)
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (auto [name, value] : variables) replace_all(text, "{{" + std::string(name) + "}}", value);
  return parse_absolute_url(text);
}

}  // namespace dorvi::updates
