/*
 * Exercises the updater's decisions on in-memory JSON, with no test here asking for a request or a
 * download. A configuration section and options go through Updater::create, manifest text goes
 * through read_manifest_text, and the two meet in should_offer, select_platform and
 * make_offered_update. The helpers at the top build valid inputs, so a test spells out only the
 * part it varies. Error texts are compared in full, so rewording a message breaks tests here. No
 * state is shared between tests; each builds its own updater.
 */
#include "updates/protocol/updater.h"

#include <gtest/gtest.h>

#include "updates/manifest/platform_names.h"
#include "updates/protocol/transfer_limits.h"

namespace dorvi::updates {
namespace {

using json = nlohmann::json;

// The endpoint has to be https, since validation refuses other schemes. The explicit json::array
// keeps a single endpoint a list, and the key text is what the offer test later expects back
// unchanged.
json config_section(std::string endpoint = "https://updates.dorvi.test/desktop/latest.json") {
  return json{{"endpoints", json::array({endpoint})}, {"pubkey", "cHVia2V5"}};
}

// Pinning the path makes the derived install location independent of where the test binary runs.
UpdaterOptions at_executable(std::filesystem::path exe) {
  UpdaterOptions o;
  o.executable_path = std::move(exe);
  return o;
}

// Arguments must be ones Updater::create accepts, because the result is unwrapped right after the
// check. Refused configurations are tested by calling create directly.
Updater make_updater(std::string_view running = "0.1.1",
                     UpdaterOptions options = at_executable("/opt/Dorvi/dorvi"),
                     json section = config_section()) {
  auto u = Updater::create(section, running, std::move(options));
  // EXPECT is used because ASSERT macros return without a value and cannot stand in a function
  // that returns one. The streamed error() is evaluated only when the check fails.
  EXPECT_TRUE(u) << u.error().message;
  return std::move(*u);
}

// The text must be a complete, valid manifest, as the parsed result is unwrapped here too.
Release release_from(std::string_view text) {
  auto r = read_manifest_text(text);
  EXPECT_TRUE(r) << r.error().message;
  return std::move(*r);
}

// --- configuration -------------------------------------------------------------------

struct ConfigCase {
  // Becomes the test name suffix, so it must be unique within the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* json;
  const char* message;  // "" when valid
};

class UpdatesConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(UpdatesConfig, ValidatesWithExactMessage) {
  // Malformed JSON in a case would make json::parse throw, failing the test before validation is
  // reached.
  auto r = validate_updater_config(json::parse(GetParam().json));
  if (std::string_view(GetParam().message).empty()) {
    EXPECT_TRUE(r) << r.error().message;
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, GetParam().message);
  }
}

// An empty endpoint list passes validation; Updater::create is what refuses it. Each flag may use
// either spelling, but giving both is a duplicate, reported under the camelCase name. One insecure
// endpoint is enough to refuse the list, even after a good one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesConfig,
    testing::Values(
        ConfigCase{"https",
                   R"({"endpoints":["https://u.example/desktop/latest.json"],"pubkey":"k"})", ""},
        ConfigCase{
            "flags_both_spellings",
            R"({"endpoints":[],"pubkey":"k","allow-downgrades":true,"requireSignedVersion":false})",
            ""},
        ConfigCase{"http_endpoint",
                   R"({"endpoints":["http://u.example/latest.json"],"pubkey":"k"})",
                   "The configured updater endpoint must use a secure protocol like `https`."},
        ConfigCase{"ftp_endpoint", R"({"endpoints":["ftp://u.example/latest.json"],"pubkey":"k"})",
                   "The configured updater endpoint must use a secure protocol like `https`."},
        ConfigCase{"second_endpoint_insecure",
                   R"({"endpoints":["https://u.example/a","http://u.example/b"],"pubkey":"k"})",
                   "The configured updater endpoint must use a secure protocol like `https`."},
        ConfigCase{"relative_endpoint", R"({"endpoints":["/latest.json"],"pubkey":"k"})",
                   "invalid URL: Bad scheme"},
        ConfigCase{"missing_pubkey", R"({"endpoints":["https://u.example/latest.json"]})",
                   "missing field `pubkey`"},
        ConfigCase{"same_flag_twice",
                   R"({"pubkey":"k","allowDowngrades":true,"allow-downgrades":false})",
                   "duplicate field `allowDowngrades`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdatesCreate, NoEndpointsIsRefused) {
  auto u = Updater::create(json{{"pubkey", "k"}, {"endpoints", json::array()}}, "0.1.1",
                           at_executable("/opt/D/d"));
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().message, "Updater does not have any endpoints set.");
  EXPECT_EQ(u.error().kind, UpdateErrorKind::NoEndpoints);
}

TEST(UpdatesCreate, ReplacedEndpointListMayBeEmptyOnlyToFail) {
  UpdaterOptions o = at_executable("/opt/D/d");
  // An empty replacement still replaces: the valid endpoint from config_section is not used as a
  // fallback.
  o.endpoints = std::vector<std::string>{};
  auto u = Updater::create(config_section(), "0.1.1", std::move(o));
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().kind, UpdateErrorKind::NoEndpoints);
}

TEST(UpdatesCreate, UsesTheRunningExecutableWhenNoneIsGiven) {
  auto u = Updater::create(config_section(), "0.1.1");
  ASSERT_TRUE(u) << u.error().message;
  // Only non-emptiness is checked, since the real path depends on where the test binary was built.
  EXPECT_FALSE(u->settings().install_location.empty());
}

struct LocationCase {
  const char* executable;
  const char* location;  // "" when it cannot be derived
};

class UpdatesInstallLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(UpdatesInstallLocation, FollowsTheBundleRule) {
  auto loc = install_location_for(GetParam().executable);
  if (std::string_view(GetParam().location).empty()) {
    ASSERT_FALSE(loc);
    EXPECT_EQ(loc.error().message, "Failed to determine updater package extract path.");
  } else {
    ASSERT_TRUE(loc);
    // generic_string gives forward slashes on any platform, matching the table's spelling.
    EXPECT_EQ(loc->generic_string(), GetParam().location);
  }
}

// For the first case the parent is /Applications/Name.app/Contents/MacOS, and two levels up is the
// bundle, /Applications/Name.app. Without Contents/MacOS in the parent, the parent itself is the
// answer, as with /opt/Dorvi. A bare file name has an empty parent, so nothing can be derived.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesInstallLocation,
    testing::Values(
        LocationCase{"/Applications/Name.app/Contents/MacOS/Name", "/Applications/Name.app"},
        LocationCase{"/opt/Dorvi/dorvi", "/opt/Dorvi"},
        // The rule looks at the parent's path text only: two levels up from it.
        LocationCase{"/home/u/Dorvi.app/Contents/MacOS/sub/dorvi", "/home/u/Dorvi.app/Contents"},
        LocationCase{"dorvi", ""}));

// These values hold only for a Linux x86_64 build; the same test fails on any other target.
TEST(UpdatesPlatformNames, ThisBuildIsLinuxX8664App) {
  EXPECT_EQ(os_name().value(), "linux");
  EXPECT_EQ(architecture_name().value(), "x86_64");
  // 24 characters of prefix plus a three-letter kind, the same shape as the markers in the next
  // test.
  EXPECT_EQ(package_kind_marker().size(), 27u);
  EXPECT_EQ(bundle_type_name(), "app");
}

TEST(UpdatesPlatformNames, BundleTypeFromMarker) {
  // The kind is matched case-sensitively and the ending alone is not enough: both the lower-case
  // deb and SHORT_DEB fall back to app. Note that the APP marker gives appimage, while app is the
  // fallback name.
  const std::pair<const char*, const char*> cases[] = {
      {"DORVI_PACKAGE_KIND_MARK_DEB", "deb"},      {"DORVI_PACKAGE_KIND_MARK_RPM", "rpm"},
      {"DORVI_PACKAGE_KIND_MARK_APP", "appimage"}, {"DORVI_PACKAGE_KIND_MARK_MSI", "msi"},
      {"DORVI_PACKAGE_KIND_MARK_NSS", "nsis"},     {"DORVI_PACKAGE_KIND_MARK_UNK", "app"},
      {"DORVI_PACKAGE_KIND_MARK_deb", "app"},      {"SHORT_DEB", "app"}};
  for (auto [marker, name] : cases) EXPECT_EQ(bundle_type_for_marker(marker), name) << marker;
}

TEST(UpdatesPlatformNames, ErrorTextsNameTheExpectedSets) {
  EXPECT_EQ(unsupported_system_error().message,
            "Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
  EXPECT_EQ(
      unsupported_architecture_error().message,
      "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.");
}

// --- deciding ----------------------------------------------------------------------

struct DecideCase {
  const char* running;
  const char* release;
  bool allow_downgrades;
  bool offered;
};

class UpdatesDecide : public testing::TestWithParam<DecideCase> {};

TEST_P(UpdatesDecide, OffersByTheVersionRule) {
  const auto& c = GetParam();
  json section = config_section();
  section["allowDowngrades"] = c.allow_downgrades;
  Updater u = make_updater(c.running, at_executable("/opt/D/d"), section);
  // The version is spliced into the JSON unescaped, so table entries must not contain quotes or
  // backslashes.
  Release r =
      release_from(std::string(R"({"url":"https://d.example/p","signature":"s","version":")") +
                   c.release + "\"}");
  EXPECT_EQ(u.should_offer(r), c.offered) << c.running << " -> " << c.release;
}

// With downgrades off only a greater version is offered; with them on, any different one is. Build
// metadata counts, unlike in SemVer precedence: 0.1.1+1 to 0.1.1+2 is an upgrade, and +1 and +01
// count as different. A pre-release sorts below its release, so 0.1.1-beta needs downgrades
// allowed.
INSTANTIATE_TEST_SUITE_P(Cases, UpdatesDecide,
                         testing::Values(DecideCase{"0.1.1", "v2.0.0", false, true},
                                         DecideCase{"0.1.1", "0.1.1", false, false},
                                         DecideCase{"0.1.1", "0.1.1-beta", false, false},
                                         DecideCase{"0.1.1+1", "0.1.1+2", false, true},
                                         DecideCase{"0.1.1", "0.0.9", false, false},
                                         DecideCase{"0.1.1", "0.0.9", true, true},
                                         DecideCase{"0.1.1", "0.1.1", true, false},
                                         DecideCase{"0.1.1+1", "0.1.1+01", true, true},
                                         DecideCase{"0.1.1", "0.1.1-beta", true, true}));

TEST(UpdatesDecide, CallerRuleReplacesTheDefault) {
  UpdaterOptions o = at_executable("/opt/D/d");
  // Both answers oppose the default rule: from 9.0.0 the older 7.0.0 is offered although
  // downgrades are not enabled, and the newer 10.0.0 is refused.
  o.version_rule = [](const SemVer&, const Release& r) { return r.version.major == 7; };
  Updater u = make_updater("9.0.0", std::move(o));
  EXPECT_TRUE(u.should_offer(
      release_from(R"({"version":"7.0.0","url":"https://d.example/p","signature":"s"})")));
  EXPECT_FALSE(u.should_offer(
      release_from(R"({"version":"10.0.0","url":"https://d.example/p","signature":"s"})")));
}

// --- selecting the platform entry ---------------------------------------------------

TEST(UpdatesSelect, PrefersTheLongKeyThenTheShortOne) {
  // With no target set, the key including the bundle type is tried before the plain system and
  // architecture key.
  Updater u = make_updater();
  auto both = u.select_platform(release_from(
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://d.example/short","signature":"a"},"linux-x86_64-app":{"url":"https://d.example/long","signature":"b"}}})"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->url.text, "https://d.example/long");
  auto only_short = u.select_platform(release_from(
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://d.example/short","signature":"a"}}})"));
  ASSERT_TRUE(only_short);
  EXPECT_EQ(only_short->signature, "a");
}

TEST(UpdatesSelect, SingleEntryServesEveryKey) {
  UpdaterOptions o = at_executable("/opt/D/d");
  // A manifest with a top-level url has no platforms map, so even a target that names no real
  // platform gets its entry.
  o.target = "anything";
  // The updater and the release are temporaries that end with this statement, so the returned
  // entry must not refer into either.
  auto e = make_updater("0.1.1", std::move(o))
               .select_platform(release_from(
                   R"({"version":"1.0.0","url":"https://d.example/p","signature":"s"})"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->url.text, "https://d.example/p");
}

TEST(UpdatesSelect, MissingPlatformsNameTheKeysTried) {
  Release r = release_from(
      R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"https://d.example/m","signature":"s"}}})");
  auto fallback = make_updater().select_platform(r);
  ASSERT_FALSE(fallback);
  EXPECT_EQ(fallback.error().kind, UpdateErrorKind::FallbackPlatformsMissing);
  EXPECT_EQ(fallback.error().message,
            "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found "
            "in the response "
            "`platforms` object");

  // An explicit target is the only key tried, with no fallback to the default pair, hence the
  // different error kind and text.
  UpdaterOptions o = at_executable("/opt/D/d");
  o.target = "linux-custom";
  auto custom = make_updater("0.1.1", std::move(o)).select_platform(r);
  ASSERT_FALSE(custom);
  EXPECT_EQ(custom.error().kind, UpdateErrorKind::PlatformMissing);
  EXPECT_EQ(custom.error().message,
            "the platform `linux-custom` was not found in the response `platforms` object");
}

TEST(UpdatesOffer, CarriesEverythingDownloadAndInstallNeed) {
  UpdaterOptions o = at_executable("/Applications/Dorvi.app/Contents/MacOS/Dorvi");
  // Stored as X-Channel and looked up below as x-channel, so header names must compare without
  // regard to case.
  set_header(o.headers, "X-Channel", "beta");
  o.proxy = "http://127.0.0.1:3128";
  // Declared outside the block so that the updater, release and entry are all destroyed before the
  // checks read it.
  std::optional<OfferedUpdate> offered;
  {
    Updater u = make_updater("0.1.1", std::move(o));
    Release r = release_from(
        R"({"version":"v2.0.0","notes":"n","pub_date":"2024-01-01T00:00:00Z","rollout":{"percentage":10},"platforms":{"linux-x86_64":{"url":"https://d.example/p.tgz","signature":"sig","rollout":{"percentage":25}}}})");
    auto entry = u.select_platform(r);
    ASSERT_TRUE(entry);
    offered = u.make_offered_update(r, *entry);
  }  // the updater is gone; the offered update stands alone
  EXPECT_EQ(offered->running_version, "0.1.1");
  // The parsed version drops the leading v, while raw_manifest below keeps the text as received.
  EXPECT_EQ(offered->version, "2.0.0");
  // The system name alone, not the linux-x86_64 key that matched the entry.
  EXPECT_EQ(offered->target, "linux");
  EXPECT_EQ(offered->download_url.text, "https://d.example/p.tgz");
  EXPECT_EQ(offered->signature, "sig");
  EXPECT_EQ(offered->notes, "n");
  ASSERT_TRUE(offered->date);
  EXPECT_EQ(offered->date->year, 2024);
  EXPECT_EQ(offered->raw_manifest["version"], "v2.0.0");
  EXPECT_EQ(offered->public_key, "cHVia2V5");
  EXPECT_EQ(offered->install_location, "/Applications/Dorvi.app");
  EXPECT_EQ(offered->proxy, "http://127.0.0.1:3128");
  EXPECT_TRUE(has_header(offered->headers, "x-channel"));
  // No timeout was set in the options, so the limit must come from the default.
  EXPECT_EQ(offered->download_timeout, kDownloadTimeLimit) << "every download ends";
  // The manifest's top level says 10 and the chosen entry says 25; the entry wins.
  EXPECT_EQ(offered->rollout_percentage, 25) << "the platform entry's share";
}

// --- endpoint URLs -------------------------------------------------------------------

struct TemplateCase {
  const char* endpoint;
  const char* running;
  const char* expected;
};

class UpdatesEndpointUrl : public testing::TestWithParam<TemplateCase> {};

TEST_P(UpdatesEndpointUrl, FillsTemplateVariables) {
  const auto& c = GetParam();
  Updater u = make_updater(c.running, at_executable("/opt/D/d"), config_section(c.endpoint));
  auto url = u.endpoint_url(u.settings().endpoints.front());
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->text, c.expected);
}

// Percent-encoded braces are filled like literal ones. The plus in a version becomes %2B, because
// form decoding reads a bare plus in a query as a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesEndpointUrl,
    testing::Values(
        TemplateCase{"https://u.example/desktop/latest.json", "0.1.1",
                     "https://u.example/desktop/latest.json"},
        TemplateCase{"https://u.example/u/{{target}}/{{arch}}/{{current_version}}", "1.0.0+build",
                     "https://u.example/u/linux/x86_64/1.0.0%2Bbuild"},
        TemplateCase{"https://u.example/u/%7B%7Btarget%7D%7D/%7B%7Bbundle_type%7D%7D", "1.0.0",
                     "https://u.example/u/linux/app"},
        TemplateCase{"https://u.example/u?v={{current_version}}&a={{arch}}&t={{target}}",
                     "1.0.0-rc.1+b.2", "https://u.example/u?v=1.0.0-rc.1%2Bb.2&a=x86_64&t=linux"}));

TEST(UpdatesEndpointUrl, EncodesOnlyControlPlusAndHighBytes) {
  // The bytes 01, 7F, C3 and A9 each become a percent sign and two upper-case hex digits, while
  // hyphen, dot and tilde pass through. The hyphen after \xa9 also ends that escape; a hex digit
  // there would be absorbed into it.
  EXPECT_EQ(encode_version_for_url("1.0.0+a\x01\x7f\xc3\xa9-b.~"), "1.0.0%2Ba%01%7F%C3%A9-b.~");
}

}  // namespace
}  // namespace dorvi::updates
