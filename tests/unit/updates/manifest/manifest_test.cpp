/*
 * Pins down how update manifests are read: which JSON shapes are accepted, the exact message for
 * each refused one, and the two layers underneath, JSON parsing and RFC 3339 dates. A table of
 * named cases feeds one parameterized test that passes each text to read_manifest_text; plain
 * tests then look at the parsed fields, the error kind for broken JSON, the duplicate keys
 * parse_json_document records and its bound on nesting. A second table drives parse_rfc3339 and
 * checks acceptance alone. The tests share no state, so they may run in any order.
 */
#include "updates/manifest/manifest.h"

#include <gtest/gtest.h>

#include "updates/manifest/date_time.h"
#include "updates/manifest/json_document.h"

namespace dorvi::updates {
namespace {

constexpr const char* kOk = "";

// `name` becomes the last part of the gtest name, so it must be unique in the table and made of
// letters, digits and underscores.
struct ManifestCase {
  const char* name;
  const char* json;
  const char* message;  // kOk: must read
};

// Instantiated cases run in the suite Cases/UpdatesManifestRead. The plain TESTs further down use
// the same name with gtest's default fixture and form a separate suite, so the filter
// UpdatesManifestRead.* selects those and not the table.
class UpdatesManifestRead : public testing::TestWithParam<ManifestCase> {};

TEST_P(UpdatesManifestRead, ReadsOrFailsWithExactMessage) {
  const auto& c = GetParam();
  auto release = read_manifest_text(c.json);
  // Tests the text, not the pointer: comparing `c.message` with `kOk` directly would compare two
  // addresses.
  if (std::string_view(c.message).empty()) {
    // gtest evaluates the streamed part when the expectation fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(release) << release.error().message;
  } else {
    // The ASSERT leaves the test if the manifest was read, since the next line may call error() on
    // a failure only.
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().message, c.message);
  }
}

// A macro rather than a constant because it is pasted between raw string literals, and the
// compiler joins adjacent literals only. The text before it must end where a JSON value is due, as
// after `"linux-x86_64":`.
#define ENTRY R"({"url":"https://dl.example/p.tar.gz","signature":"c2ln"})"

// Two manifest forms run through the rows. With a `platforms` map every entry is checked, so an
// incomplete darwin-aarch64 entry fails the manifest although linux-x86_64 is complete; an empty
// map still reads. Without a map the top-level `url` and `signature` are needed, and their absence
// has its own wording ("was not set") while a map entry reports "missing field". A top-level field
// of the wrong type fails the map form too, and `name` stands in for `version` but counts as a
// duplicate beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesManifestRead,
    testing::Values(
        ManifestCase{"single_entry",
                     R"({"version":"1.0.0","url":"https://dl.example/p","signature":"s"})", kOk},
        ManifestCase{"name_instead_of_version",
                     R"({"name":"1.0.0","url":"https://dl.example/p","signature":"s"})", kOk},
        ManifestCase{"platform_map",
                     R"({"version":"1.0.0","platforms":{"linux-x86_64":)" ENTRY "}}", kOk},
        ManifestCase{
            "nulls_count_as_absent",
            R"({"version":"1.0.0","notes":null,"pub_date":null,"platforms":null,"url":"https://dl.example/p","signature":"s"})",
            kOk},
        ManifestCase{
            "unknown_keys_ignored",
            R"({"version":"1.0.0","extra":[1,2],"url":"https://dl.example/p","signature":"s"})",
            kOk},
        ManifestCase{"platform_map_ignores_top_level_absence",
                     R"({"version":"1.0.0","platforms":{}})", kOk},
        ManifestCase{"missing_version", R"({"url":"https://dl.example/p","signature":"s"})",
                     "missing field `version`"},
        ManifestCase{
            "version_and_name",
            R"({"version":"1.0.0","name":"1.0.0","url":"https://dl.example/p","signature":"s"})",
            "duplicate field `version`"},
        ManifestCase{
            "version_twice",
            R"({"version":"1.0.0","version":"9.0.0","url":"https://dl.example/p","signature":"s"})",
            "duplicate field `version`"},
        ManifestCase{
            "url_twice",
            R"({"version":"1.0.0","url":"https://a.example/p","url":"https://b.example/p","signature":"s"})",
            "duplicate field `url`"},
        ManifestCase{
            "entry_signature_twice",
            R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a.example/","signature":"a","signature":"b"}}})",
            "duplicate field `signature`"},
        ManifestCase{"version_not_string",
                     R"({"version":1,"url":"https://dl.example/p","signature":"s"})",
                     "invalid type for `version`: integer `1`, expected a string"},
        ManifestCase{"version_not_semver",
                     R"({"version":"1.0","url":"https://dl.example/p","signature":"s"})",
                     "unexpected end of input after minor version number"},
        ManifestCase{
            "notes_not_string",
            R"({"version":"1.0.0","notes":5,"url":"https://dl.example/p","signature":"s"})",
            "invalid type for `notes`: integer `5`, expected a string"},
        ManifestCase{
            "pub_date_without_time",
            R"({"version":"1.0.0","pub_date":"2024-01-01","url":"https://dl.example/p","signature":"s"})",
            "invalid value for `pub_date`: unexpected end of input: a time is required"},
        ManifestCase{
            "pub_date_without_offset",
            R"({"version":"1.0.0","pub_date":"2024-01-01T10:00:00","url":"https://dl.example/p","signature":"s"})",
            "invalid value for `pub_date`: unexpected end of input: an offset is required"},
        ManifestCase{
            "pub_date_not_string",
            R"({"version":"1.0.0","pub_date":true,"url":"https://dl.example/p","signature":"s"})",
            "invalid type for `pub_date`: boolean `true`, expected a string"},
        ManifestCase{"platforms_not_object", R"({"version":"1.0.0","platforms":[]})",
                     "invalid type for `platforms`: sequence, expected a map of platform entries"},
        ManifestCase{"other_platform_entry_incomplete",
                     R"({"version":"1.0.0","platforms":{"linux-x86_64":)" ENTRY
                     R"(,"darwin-aarch64":{"url":"https://dl.example/m"}}})",
                     "missing field `signature`"},
        ManifestCase{"entry_without_url",
                     R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
                     "missing field `url`"},
        ManifestCase{"entry_not_object", R"({"version":"1.0.0","platforms":{"linux-x86_64":"x"}})",
                     "invalid type for `platforms.linux-x86_64`: string \"x\", expected a platform "
                     "entry object"},
        ManifestCase{
            "entry_url_relative",
            R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"/p.tar.gz","signature":"s"}}})",
            "invalid URL: Bad scheme"},
        ManifestCase{"top_level_url_wrong_type_fails_map_form",
                     R"({"version":"1.0.0","url":7,"platforms":{"linux-x86_64":)" ENTRY "}}",
                     "invalid type for `url`: integer `7`, expected a string"},
        ManifestCase{"top_level_signature_wrong_type_fails_map_form",
                     R"({"version":"1.0.0","signature":[],"platforms":{"linux-x86_64":)" ENTRY "}}",
                     "invalid type for `signature`: sequence, expected a string"},
        ManifestCase{"single_entry_without_signature",
                     R"({"version":"1.0.0","url":"https://dl.example/p"})",
                     "the `signature` field was not set on the updater response"},
        ManifestCase{"single_entry_without_url", R"({"version":"1.0.0","signature":"s"})",
                     "the `url` field was not set on the updater response"},
        ManifestCase{"single_entry_null_url", R"({"version":"1.0.0","url":null,"signature":"s"})",
                     "the `url` field was not set on the updater response"},
        ManifestCase{"not_an_object", R"(["1.0.0"])",
                     "invalid type for `update manifest`: sequence, expected a manifest object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdatesManifestRead, KeepsFieldsAndRawValue) {
  auto release = read_manifest_text(
      R"({"version":"vv2.0.0","notes":"Fixes","pub_date":"2024-02-03T04:05:06.5+01:30","url":"https://dl.example/p","signature":"s","x":1})");
  ASSERT_TRUE(release) << release.error().message;
  // Both leading letters are dropped before the version is parsed: "vv2.0.0" reads as 2.0.0,
  // although parse_semver itself refuses a leading "v".
  EXPECT_EQ(release->version.to_string(), "2.0.0");
  EXPECT_EQ(release->notes, "Fixes");
  ASSERT_TRUE(release->pub_date);
  // The fraction and the offset come back as written. Converting to UTC would give 02:35:06.5 and
  // lose the +01:30.
  EXPECT_EQ(release->pub_date->to_string(), "2024-02-03T04:05:06.5+01:30");
  // `x` is no manifest field and does not fail the read, but it stays reachable through `raw`.
  EXPECT_EQ(release->raw["x"], 1);
  // get_if gives null when the variant holds the platform map, so this also proves that a manifest
  // without `platforms` is kept as a single entry. The ASSERT guards the dereferences after it.
  const auto* entry = std::get_if<PlatformEntry>(&release->platforms);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->url.text, "https://dl.example/p");
  EXPECT_EQ(entry->signature, "s");
}

// The text stops after the colon. Only the error kind is checked, so the parser's wording may
// change freely.
TEST(UpdatesManifestRead, JsonSyntaxErrorIsAJsonError) {
  auto release = read_manifest_text("{\"version\":");
  ASSERT_FALSE(release);
  EXPECT_EQ(release.error().kind, UpdateErrorKind::Json);
}

// A record pairs the JSON pointer of the object that holds the repetition with the key itself.
// Array elements appear by index ("/list/0"), the root is the empty pointer, and the key is stored
// plain: "c/d", not the pointer escape "c~1d". The vectors are compared in order, so records must
// follow the text.
TEST(UpdatesJsonDocument, RecordsDuplicatesWithTheirObject) {
  auto doc = parse_json_document(R"({"a":{"b":1,"b":2},"list":[{"c/d":0,"c/d":1}],"a2":3,"a2":4})");
  ASSERT_TRUE(doc);
  std::vector<DuplicateKey> expected{{"/a", "b"}, {"/list/0", "c/d"}, {"", "a2"}};
  EXPECT_EQ(doc->duplicates, expected);
  // The later value wins in the parsed tree, so the record in `duplicates` is what reveals that 3
  // was there as well.
  EXPECT_EQ(doc->value["a2"], 4);
}

// 128 levels must parse and 200000 must come back as an ordinary Json error instead of exhausting
// the stack. Where between the two the bound lies is not pinned here.
TEST(UpdatesJsonDocument, NestingIsBounded) {
  // nested(3) gives "[[[]]]": the text is balanced at any depth, so depth is the sole reason to
  // refuse it.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_document(nested(128)));
  auto deep = parse_json_document(nested(200000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, UpdateErrorKind::Json);
}

struct DateCase {
  const char* text;
  bool ok;
};

class UpdatesRfc3339 : public testing::TestWithParam<DateCase> {};

TEST_P(UpdatesRfc3339, ParsesOnlyFullDateTimesWithOffset) {
  auto dt = parse_rfc3339(GetParam().text);
  EXPECT_EQ(dt.has_value(), GetParam().ok) << GetParam().text;
}

// Most refusals sit next to a valid neighbour. February 29 exists in 2024 but not in 2023; second
// 60 passes at 23:59 UTC and fails at 12:59; lower-case "t" and "z" pass while a space as
// separator fails. Hour 24, an offset of 24 hours, a dot without digits and text after the offset
// are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesRfc3339,
    testing::Values(
        DateCase{"2024-01-01T00:00:00Z", true}, DateCase{"2024-02-29T23:59:59z", true},
        DateCase{"2024-01-01t12:00:00.123456789-05:00", true},
        DateCase{"2016-12-31T23:59:60Z", true}, DateCase{"2016-12-31T12:59:60Z", false},
        DateCase{"2023-02-29T00:00:00Z", false}, DateCase{"2024-13-01T00:00:00Z", false},
        DateCase{"2024-01-01 00:00:00Z", false}, DateCase{"2024-01-01T24:00:00Z", false},
        DateCase{"2024-01-01T00:00:00+24:00", false}, DateCase{"2024-01-01T00:00:00.Z", false},
        DateCase{"2024-01-01", false}, DateCase{"2024-01-01T00:00:00Zjunk", false}));

}  // namespace
}  // namespace dorvi::updates
