/*
 * Turns a parsed update manifest into a Release, or into the first error found. The text path
 * parses the JSON together with its list of repeated keys, and both go to read_manifest, because
 * the JSON value alone no longer shows that a key was repeated. Packages come either from a
 * "platforms" map or from a single top-level "url" and "signature"; the map wins when both are
 * there. Nothing is returned from a manifest that fails a check.
 */
#include "updates/manifest/manifest.h"

#include <array>

#include "base/json_describe.h"

namespace dorvi::updates {
namespace {

using json = nlohmann::json;

UpdateError invalid(std::string message) {
  return {UpdateErrorKind::ManifestInvalid, std::move(message)};
}

UpdateError type_error(std::string_view field, const json& got, std::string_view expected) {
  return invalid("invalid type for `" + std::string(field) +
                 "`: " + base::describe_json_value(got) + ", expected " + std::string(expected));
}

// The value of an optional key: absent and null both read as "not there".
const json* optional_field(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into `object`, so it is usable only while that object lives unchanged.
  return &*it;
}

// A field that must be a string when it is present and not null.
std::expected<std::optional<std::string>, UpdateError> optional_string(const json& object,
                                                                       std::string_view key) {
  const json* v = optional_field(object, key);
  // Success with an empty optional, which callers must tell apart from the error: `!result` means
  // a wrong type, `!*result` means no value.
  if (!v) return std::nullopt;
  if (!v->is_string()) return std::unexpected(type_error(key, *v, "a string"));
  return v->get<std::string>();
}

// The first repeated field of the object at `pointer`, among `fields` (aliases map to
// the field they stand for).
std::optional<UpdateError> first_duplicate(
    const std::vector<DuplicateKey>& duplicates, std::string_view pointer, const json& object,
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  // Repeats of keys outside `fields` are ignored, so unknown fields do not make a manifest fail.
  // The pair loop further down compares with `key < other`, which skips a key paired with itself
  // and looks at two spellings once: "name" and "version" together are reported as a duplicate
  // "version".
  for (const auto& d : duplicates) {
    if (d.object_pointer != pointer) continue;
    for (auto [key, field] : fields)
      if (d.key == key) return duplicate_field_error(field);
  }
  // Two spellings of one field in the same object are a duplicate too.
  for (auto [key, field] : fields)
    for (auto [other, other_field] : fields)
      if (key < other && field == other_field && object.contains(key) && object.contains(other))
        return duplicate_field_error(field);
  return std::nullopt;
}

std::expected<PlatformEntry, UpdateError> read_platform_entry(
    const std::string& platform, const json& value, const std::vector<DuplicateKey>& duplicates) {
  std::string field = "platforms." + platform;
  if (!value.is_object())
    return std::unexpected(type_error(field, value, "a platform entry object"));
  // Built through json_pointer so that special characters are escaped as in the recorded pointers:
  // platform "a/b" gives "/platforms/a~1b". A plain concatenation would miss the duplicates of
  // such an entry.
  std::string pointer = (json::json_pointer("/platforms") / platform).to_string();
  if (auto dup =
          first_duplicate(duplicates, pointer, value, {{"url", "url"}, {"signature", "signature"}}))
    return std::unexpected(*dup);

  // Both keys are required here, so null is not read as absent: `"url": null` is a type error, and
  // only a key that is not there counts as missing.
  auto url_it = value.find("url");
  if (url_it == value.end()) return std::unexpected(missing_field_error("url"));
  if (!url_it->is_string()) return std::unexpected(type_error("url", *url_it, "a string"));
  auto sig_it = value.find("signature");
  if (sig_it == value.end()) return std::unexpected(missing_field_error("signature"));
  if (!sig_it->is_string()) return std::unexpected(type_error("signature", *sig_it, "a string"));
  auto url = parse_absolute_url(url_it->get<std::string>());
  if (!url) return std::unexpected(url.error());
  // The rollout is read from this entry with the entry's own pointer, so that duplicates are
  // matched against the right object.
  return PlatformEntry{std::move(*url), sig_it->get<std::string>(),
                       read_rollout(value, pointer, duplicates)};
}

}  // namespace

std::expected<Release, UpdateError> read_manifest(const json& value,
                                                  const std::vector<DuplicateKey>& duplicates) {
  if (!value.is_object())
    return std::unexpected(type_error("update manifest", value, "a manifest object"));
  if (auto dup = first_duplicate(duplicates, "", value,
                                 {{"version", "version"},
                                  {"name", "version"},
                                  {"notes", "notes"},
                                  {"pub_date", "pub_date"},
                                  {"platforms", "platforms"},
                                  {"url", "url"},
                                  {"signature", "signature"}}))
    return std::unexpected(*dup);

  Release release;

  // "version", or its alternative spelling "name".
  auto version_it = value.find("version");
  // The alternative is used only when "version" is absent. A "version" of null is still found and
  // fails the string check below.
  if (version_it == value.end()) version_it = value.find("name");
  if (version_it == value.end()) return std::unexpected(missing_field_error("version"));
  if (!version_it->is_string())
    return std::unexpected(type_error("version", *version_it, "a string"));
  auto version = parse_semver(strip_leading_v(version_it->get_ref<const std::string&>()));
  if (!version) return std::unexpected(version.error());
  release.version = std::move(*version);

  auto notes = optional_string(value, "notes");
  if (!notes) return std::unexpected(notes.error());
  release.notes = std::move(*notes);

  auto pub_date = optional_string(value, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // The outer layer has been checked for an error; this one asks whether a date was given at all.
  if (*pub_date) {
    auto parsed = parse_rfc3339(**pub_date);
    if (!parsed) return std::unexpected(invalid("invalid value for `pub_date`: " + parsed.error()));
    release.pub_date = *parsed;
  }

  // A null "platforms" counts as absent and leads to the top-level fields. An empty object counts
  // as present: it gives an empty map, and no top-level "url" is asked for.
  const json* platforms = optional_field(value, "platforms");
  if (platforms && !platforms->is_object())
    return std::unexpected(type_error("platforms", *platforms, "a map of platform entries"));
  PlatformMap map;
  if (platforms) {
    // Every entry must be valid, also those for other platforms: a broken manifest is
    // refused as a whole rather than half-trusted.
    for (const auto& [key, entry_value] : platforms->items()) {
      auto entry = read_platform_entry(key, entry_value, duplicates);
      if (!entry) return std::unexpected(entry.error());
      map.emplace(key, std::move(*entry));
    }
  }

  // Top-level "url" and "signature" must have their types even when the platform map
  // makes them unnecessary.
  auto url_text = optional_string(value, "url");
  if (!url_text) return std::unexpected(url_text.error());
  // Parsed even when a platform map exists, so a malformed top-level URL refuses the manifest
  // although its value would not be used.
  std::optional<Url> url;
  if (*url_text) {
    auto parsed = parse_absolute_url(**url_text);
    if (!parsed) return std::unexpected(parsed.error());
    url = std::move(*parsed);
  }
  auto signature = optional_string(value, "signature");
  if (!signature) return std::unexpected(signature.error());

  // With a map, the top-level "url" and "signature" are dropped once they have passed their
  // checks.
  if (platforms) {
    release.platforms = std::move(map);
  } else {
    // Null ends up here as well as an absent key, since optional_string reads both as no value.
    if (!url)
      return std::unexpected(invalid("the `url` field was not set on the updater response"));
    if (!*signature)
      return std::unexpected(invalid("the `signature` field was not set on the updater response"));
    // The single entry gets an empty rollout of its own; one given at the top level is stored on
    // the release below.
    release.platforms = PlatformEntry{std::move(*url), std::move(**signature), {}};
  }
  release.rollout = read_rollout(value, "", duplicates);
  // Keeps a copy of the whole document, including fields that are not read here.
  release.raw = value;
  return release;
}

std::expected<Release, UpdateError> read_manifest_text(std::string_view text) {
  // A syntax error keeps the kind the JSON reader gave it, so it stays distinct from a well-formed
  // document with invalid content.
  auto doc = parse_json_document(text);
  if (!doc) return std::unexpected(doc.error());
  return read_manifest(doc->value, doc->duplicates);
}

}  // namespace dorvi::updates
