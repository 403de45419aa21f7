/*
 * Reads the updater's JSON section into an UpdaterConfig and stops at the first problem, so a
 * caller gets either a complete configuration or one error. Endpoints are read first, then the
 * key, then the flags, and that order decides which error is reported when several apply.
 * Validation runs the same reader and drops the result, so the two accept exactly the same
 * sections.
 */
#include "updates/manifest/updater_config.h"

namespace dorvi::updates {
namespace {

using json = nlohmann::json;

UpdateError type_error(std::string_view field, std::string_view expected) {
  return {UpdateErrorKind::ManifestInvalid,
          "invalid type for `" + std::string(field) + "`, expected " + std::string(expected)};
}

// A boolean setting with two accepted spellings.
std::expected<bool, UpdateError> read_flag(const json& section, const char* camel,
                                           const char* kebab) {
  // Giving both spellings is refused even when their values agree or are null. Errors name the
  // camel-case spelling whichever one was used.
  if (section.contains(camel) && section.contains(kebab))
    return std::unexpected(duplicate_field_error(camel));
  auto it = section.find(camel);
  if (it == section.end()) it = section.find(kebab);
  // Absent and null both mean false, but 1 or "true" is a type error.
  if (it == section.end() || it->is_null()) return false;
  if (!it->is_boolean()) return std::unexpected(type_error(camel, "a boolean"));
  return it->get<bool>();
}

}  // namespace

std::expected<UpdaterConfig, UpdateError> read_updater_config(const json& section) {
  if (!section.is_object()) return std::unexpected(type_error("updater", "a configuration object"));
  UpdaterConfig config;

  if (auto it = section.find("endpoints"); it != section.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(type_error("endpoints", "a sequence of URLs"));
    for (const auto& item : *it) {
      if (!item.is_string()) return std::unexpected(type_error("endpoints", "a sequence of URLs"));
      auto url = parse_absolute_url(item.get<std::string>());
      if (!url) return std::unexpected(url.error());
      if (url->scheme != "https") return std::unexpected(insecure_endpoint_error());
      config.endpoints.push_back(std::move(*url));
    }
  }

  // Unlike the other settings, null does not count as absent here: it gives the type error below.
  auto pubkey = section.find("pubkey");
  if (pubkey == section.end()) return std::unexpected(missing_field_error("pubkey"));
  if (!pubkey->is_string()) return std::unexpected(type_error("pubkey", "a string"));
  config.public_key = pubkey->get<std::string>();

  auto require = read_flag(section, "requireSignedVersion", "require-signed-version");
  if (!require) return std::unexpected(require.error());
  config.require_signed_version = *require;
  auto downgrades = read_flag(section, "allowDowngrades", "allow-downgrades");
  if (!downgrades) return std::unexpected(downgrades.error());
  config.allow_downgrades = *downgrades;
  return config;
}

std::expected<void, UpdateError> validate_updater_config(const json& section) {
  auto config = read_updater_config(section);
  if (!config) return std::unexpected(config.error());
  return {};
}

}  // namespace dorvi::updates
