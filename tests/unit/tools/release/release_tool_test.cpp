// dorvi-release as operators run it: real minisign keys and signatures, the tool as a real
// process, and the app's own manifest reader and verifier as the judge of what it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dorvi/build_settings.h"
#include "minisign_peer.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "updates/manifest/build_updater_section.h"
#include "updates/manifest/manifest.h"
#include "updates/manifest/updater_config.h"
#include "updates/protocol/transfer_limits.h"
#include "updates/update_error.h"
#include "updates/verification/text_codecs.h"
#include "updates/verification/verify.h"

namespace dorvi::tools::testing {
namespace {

using namespace test_support;  // temporary folders, files and processes

using updates::testing_support::MinisignPeer;
using updates::testing_support::SignMode;

// DORVI_RELEASE_TOOL has to be defined as a string at compile time. It becomes the program to run,
// so these tests drive the built executable and not its functions.
constexpr const char* kTool = DORVI_RELEASE_TOOL;
// Ends in the same file name as package(). Tests compare this text with the URL read back from a
// manifest, so it must come through unchanged.
constexpr const char* kUrl = "https://dorvi.example/releases/Dorvi-0.2.0-linux-x86_64.tar.gz";

// Takes the arguments by value because it puts the program itself in front of them. Callers pass
// the subcommand first, so {"verify", ...} runs as {kTool, "verify", ...}.
ProcessResult release(std::vector<std::string> args) {
  args.insert(args.begin(), kTool);
  return run_process(args);
}

// A run the tool refuses: its arguments (those the test adds aside), the exit status, and a
// text its error output holds.
struct Refusal {
  // Used in failure output only, to tell which case of a table went wrong.
  const char* name;
  std::vector<std::string> args;
  // The tables keep two refusals apart: 2 for a command line that is malformed, such as an unknown
  // option or a share of 101, and 1 for a well-formed command whose input is refused, such as an
  // unreadable file or a signature for another version.
  int status;
  // Looked up as a substring of the error output, so a case may give only the part that identifies
  // the refusal.
  std::string message;
};

// Runs every case with the command line `complete` makes of its arguments; `after_each`
// checks more after each run.
void expect_refusals(
    const std::vector<Refusal>& cases,
    const std::function<std::vector<std::string>(std::vector<std::string>)>& complete,
    const std::function<void(const Refusal&)>& after_each = {}) {
  // The checks below are EXPECT and not ASSERT, so one failing case doesn't hide the results of
  // those after it.
  for (const Refusal& c : cases) {
    // The arguments are copied into the call, which leaves the case as it was for the messages and
    // for after_each.
    auto result = release(complete(c.args));
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << "\n" << result.err;
    // An empty std::function tests false, so tables without an extra check leave the parameter
    // out. Calling an empty one would throw.
    if (after_each) after_each(c);
  }
}

// `command` followed by `args`, then `tail`.
std::vector<std::string> command_line(std::string command, std::vector<std::string> args,
                                      std::vector<std::string> tail = {}) {
  // The command goes in at the front and the tail at the back: "manifest", {"--version", "0.2.0"}
  // and {"--output", out} give manifest --version 0.2.0 --output followed by the path.
  args.insert(args.begin(), std::move(command));
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

// A package, a key pair and signatures of the package made by the real minisign tool.
class ReleaseToolTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the package, folder and keys are made again
  // every time and no test sees files another one wrote.
  void SetUp() override {
    // The control bytes make the content more than plain text. The space after \x03 matters: a hex
    // escape takes in every hex digit that follows it, so a letter from a to f there would change
    // the byte.
    package_bytes_ = "package bytes \x01\x02\x03 of release 0.2.0";
    write_file(package(), package_bytes_);
    // Only the public half of "release" is kept as text, for the direct call of the verifier. The
    // tool gets the same key as a file through public_key(). The "other" key exists to make
    // signatures that the release key must not accept.
    public_key_base64_ = minisign_.make_key("release");
    minisign_.make_key("other");
  }

  std::filesystem::path package() const { return dir_ / "Dorvi-0.2.0-linux-x86_64.tar.gz"; }
  // Key files live in the minisign helper's own folder and not in dir_, so the path has to be
  // built from minisign_.dir().
  std::filesystem::path public_key(const std::string& name = "release") const {
    return minisign_.dir() / (name + ".pub");
  }

  // Signs the package and stores the .minisig file under `name`.
  std::filesystem::path sign(const std::string& name, const std::string& trusted_comment,
                             SignMode mode = SignMode::Prehashed,
                             const std::string& key = "release") {
    // Signs the bytes held in memory, not the file on disk. The two agree because SetUp wrote one
    // from the other; a test that needs altered content writes a second file and leaves package()
    // alone.
    minisign_.sign(key, std::vector<std::uint8_t>(package_bytes_.begin(), package_bytes_.end()),
                   mode, trusted_comment);
    const auto path = dir_ / name;
    // The helper hands out only its latest signature, so it must be stored before sign is called
    // again. Signing twice under one name replaces the earlier file.
    write_file(path, minisign_.last_signature_file());
    return path;
  }

  TempDir dir_;
  MinisignPeer minisign_;
  // The same content as the file at package(), kept so that signing and direct verification need
  // no read from disk.
  std::string package_bytes_;
  std::string public_key_base64_;
};

TEST_F(ReleaseToolTest, ManifestRoundTripIsAcceptedByTheAppsReaderAndVerifier) {
  // Covers both minisign formats: a prehashed signature covers the BLAKE2b hash of the file, a
  // legacy one the file's bytes. Both rounds use the same file names, so the second writes over
  // the output of the first.
  for (auto mode : {SignMode::Prehashed, SignMode::Legacy}) {
    // The trusted comment holds tab-separated fields. The version field is the one compared with
    // the announced version; the timestamp beside it must not get in the way.
    const auto signature = sign("package.minisig", "timestamp:1700000000\tversion:0.2.0", mode);
    const auto manifest_path = dir_ / "latest.json";
    // One signature serves both platform keys because both entries point to the same package. The
    // notes hold a line break to check that it survives the trip through JSON.
    auto made =
        release({"manifest", "--version", "0.2.0", "--notes", "Faster downloads.\nNew: badges.",
                 "--pub-date", "2024-05-01T12:00:00+02:00", "--platform", "linux-x86_64-app", kUrl,
                 signature.string(), "--platform", "linux-x86_64", kUrl, signature.string(),
                 "--output", manifest_path.string()});
    ASSERT_EQ(made.status, 0) << made.err;

    // From here on the app's own code judges the file, so a manifest that only the tool
    // understands would fail.
    auto release_read = updates::read_manifest_text(read_file(manifest_path));
    ASSERT_TRUE(release_read) << release_read.error().message;
    EXPECT_EQ(release_read->version.to_string(), "0.2.0");
    EXPECT_EQ(release_read->notes, "Faster downloads.\nNew: badges.");
    ASSERT_TRUE(release_read->pub_date);
    // The offset is kept in minutes: +02:00 is 2 * 60 = 120. A date converted to UTC on the way
    // would give 0 here.
    EXPECT_EQ(release_read->pub_date->offset_minutes, 120);
    // std::get throws if the manifest was read as something other than a map of platforms. The
    // reference points into release_read, which has to stay alive while it is used.
    const auto& platforms = std::get<updates::PlatformMap>(release_read->platforms);
    ASSERT_EQ(platforms.size(), 2u);
    const auto& entry = platforms.at("linux-x86_64-app");
    EXPECT_EQ(entry.url.text, kUrl);

    const std::string announced = release_read->version.to_string();  // outlives the request's view
    // The span looks at package_bytes_ without copying it; the cast is needed because a
    // std::string stores char. Requiring a signed version makes the check cover the version field
    // of the trusted comment as well as the bytes.
    const updates::VerifyRequest request{
        .package = std::span(reinterpret_cast<const std::uint8_t*>(package_bytes_.data()),
                             package_bytes_.size()),
        .signature_base64 = entry.signature,
        .public_key_base64 = public_key_base64_,
        .announced_version = announced,
        .require_signed_version = true,
        .package_digest = std::nullopt,
    };
    auto verified = updates::verify_package(request);
    EXPECT_TRUE(verified) << verified.error().message;

    // The tool's own verify reads the manifest as the app does.
    auto checked = release({"verify", "--package", package().string(), "--manifest",
                            manifest_path.string(), "--public-key", public_key().string()});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("signed for version 0.2.0"), std::string::npos) << checked.out;
  }
}

TEST_F(ReleaseToolTest, ManifestWithoutPubDateGetsTheCurrentTimeInRfc3339) {
  // The signed version has a leading v and the announced one has none. The manifest command must
  // treat them as equal.
  const auto signature = sign("package.minisig", "version:v0.2.0");
  auto made = release(
      {"manifest", "--version", "0.2.0", "--platform", "linux-x86_64", kUrl, signature.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // Without --output the manifest goes to standard output. The whole of it is parsed, so other
  // messages must not be printed there.
  auto read = updates::read_manifest_text(made.out);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(read->pub_date);
  // The exact time can't be known in advance, so only a lower bound on the year is checked; a date
  // left at zero or at the 1970 epoch would fail it.
  EXPECT_GE(read->pub_date->year, 2024);
  // Notes that were not given must be absent after reading, not present as an empty text.
  EXPECT_FALSE(read->notes);
}

// Each bad input: its status, a message that says what is wrong, and no manifest written.
TEST_F(ReleaseToolTest, BadManifestInputIsRefusedWithAClearMessage) {
  // Used by the cases that are wrong in some other respect, so that the signature can't be the
  // reason for their refusal.
  const auto good = sign("good.minisig", "version:0.2.0").string();
  const auto other_version = sign("other-version.minisig", "version:0.1.9").string();
  // Has the first line of a signature file but no valid base64 on the second, so the refusal has
  // to come from decoding and not from opening the file.
  write_file(dir_ / "garbage.minisig", "untrusted comment: x\nnot base64\n");
  const auto garbage = (dir_ / "garbage.minisig").string();
  const auto missing = (dir_ / "missing.minisig").string();
  const auto out = (dir_ / "latest.json").string();

  // Each case differs from a valid command line in one respect, which ties the expected message to
  // that fault. A platform given twice has status 1, unlike the malformed command lines at the
  // end, which have 2.
  const std::vector<Refusal> cases = {
      {"missing signature file",
       {"--version", "0.2.0", "--platform", "linux-x86_64", kUrl, missing},
       1,
       "cannot read " + missing + ": No such file or directory"},
      {"signature for another version",
       {"--version", "0.2.0", "--platform", "linux-x86_64", kUrl, other_version},
       1,
       "signed for version 0.1.9, but the manifest announces version 0.2.0"},
      {"not a signature file",
       {"--version", "0.2.0", "--platform", "linux-x86_64", kUrl, garbage},
       1,
       "not a minisign signature file: Invalid encoding in minisign data"},
      {"date without time",
       {"--version", "0.2.0", "--pub-date", "2024-01-01", "--platform", "linux-x86_64", kUrl, good},
       1,
       "the app would refuse this manifest: invalid value for `pub_date`"},
      {"version that is no semantic version",
       {"--version", "1.2", "--platform", "linux-x86_64", kUrl, good},
       1,
       "the app would refuse this manifest:"},
      {"relative package URL",
       {"--version", "0.2.0", "--platform", "linux-x86_64", "releases/p.tar.gz", good},
       1,
       "the app would refuse this manifest: invalid URL"},
      {"platform given twice",
       {"--version", "0.2.0", "--platform", "linux-x86_64", kUrl, good, "--platform",
        "linux-x86_64", kUrl, good},
       1,
       "platform linux-x86_64 is given twice"},
      {"notes file missing",
       {"--version", "0.2.0", "--notes-file", missing, "--platform", "linux-x86_64", kUrl, good},
       1,
       "cannot read " + missing},
      {"no platform", {"--version", "0.2.0"}, 2, "at least one --platform"},
      {"platform with too few values",
       {"--version", "0.2.0", "--platform", "linux-x86_64", kUrl},
       2,
       "--platform needs 3 values"},
      {"unknown option", {"--version", "0.2.0", "--sign", "x"}, 2, "unknown option --sign"},
  };
  // All cases share one output path and nothing removes it between runs. If one case wrote a
  // manifest, the later ones would fail the existence check too, so the first failure reported is
  // the one to look at.
  expect_refusals(
      cases, [&](auto args) { return command_line("manifest", args, {"--output", out}); },
      [&](const Refusal& c) { EXPECT_FALSE(std::filesystem::exists(out)) << c.name; });
}

// verify prints the app's exact error text on a line of its own.
TEST_F(ReleaseToolTest, VerifyReportsTheAppsExactError) {
  const auto good = sign("good.minisig", "version:0.2.0").string();
  const auto unversioned = sign("unversioned.minisig", "timestamp:1700000000").string();
  // Names the right version but is made with the "other" key. A minisign signature carries the id
  // of its key, which lets a wrong key be told apart from altered content.
  const auto foreign =
      sign("foreign.minisig", "version:0.2.0", SignMode::Prehashed, "other").string();
  // One added byte is enough: the good signature no longer matches, while its key and version
  // still do.
  write_file(dir_ / "tampered.tar.gz", package_bytes_ + "!");
  const auto tampered = (dir_ / "tampered.tar.gz").string();
  const auto key = public_key().string();
  const auto pkg = package().string();

  // The whole line: the text, between line ends.
  const auto line = [](const updates::UpdateError& error) { return "\n" + error.message + "\n"; };
  // The expected texts come from the app's own error functions, so rewording them there needs no
  // change here. The mismatch error takes the signed version first and the announced one second.
  const std::vector<Refusal> cases = {
      {"tampered package",
       {"--package", tampered, "--signature", good, "--version", "0.2.0"},
       1,
       line(updates::signature_invalid_error())},
      {"signed with another key",
       {"--package", pkg, "--signature", foreign, "--version", "0.2.0"},
       1,
       line(updates::signature_key_mismatch_error())},
      {"announced as another version",
       {"--package", pkg, "--signature", good, "--version", "0.3.0"},
       1,
       line(updates::signature_version_mismatch_error("0.2.0", "0.3.0"))},
      {"version required but not signed",
       {"--package", pkg, "--signature", unversioned, "--version", "0.2.0",
        "--require-signed-version"},
       1,
       line(updates::signature_version_missing_error())},
  };
  // The inner call puts the key option in front of the case's arguments, the outer one puts verify
  // in front of that: verify --public-key KEY --package and so on.
  expect_refusals(cases, [&](auto args) {
    return command_line("verify", command_line("--public-key", {key}, args));
  });

  // The same package passes with the right inputs.
  EXPECT_EQ(release({"verify", "--public-key", key, "--package", pkg, "--signature", good,
                     "--version", "v0.2.0"})
                .status,
            0);
}

// Apps of this build refuse a signature that names no version, so the tool refuses it by
// default too, in both commands, and says how to sign instead.
TEST_F(ReleaseToolTest, ASignatureWithoutVersionIsRefusedAsTheAppRefusesIt) {
  // Checks the premise first. If the app's configuration stopped requiring a signed version, the
  // test would stop here with that reason instead of failing later on the tool's output.
  auto app_config = updates::read_updater_config(updates::build_updater_section());
  ASSERT_TRUE(app_config);
  ASSERT_TRUE(app_config->require_signed_version) << "the rule the tool must follow";

  // The name given is the package's full path plus .minisig, which puts the signature beside the
  // package. The manifest command below is never given the package path by itself, so this name is
  // what lets the suggested minisign command contain it.
  const auto unversioned = sign(package().string() + ".minisig", "timestamp:1700000000").string();
  const auto manifest_path = dir_ / "latest.json";
  // The suggestion must name the real package and the version being released, so that an operator
  // can use it with little editing.
  const std::string how_to_sign =
      "minisign -S -s dorvi-update.key -m " + package().string() + " -t \"version:0.2.0\"";
  auto made = release({"manifest", "--version", "0.2.0", "--platform", "linux-x86_64", kUrl,
                       unversioned, "--output", manifest_path.string()});
  EXPECT_EQ(made.status, 1) << made.err;
  EXPECT_NE(made.err.find("does not name the version it was signed for"), std::string::npos)
      << made.err;
  EXPECT_NE(made.err.find(how_to_sign), std::string::npos) << made.err;
  EXPECT_FALSE(std::filesystem::exists(manifest_path));

  // A manifest written by other means is refused by verify, with the app's exact error.
  write_file(manifest_path, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":")" +
                                std::string(kUrl) + R"(","signature":")" +
                                updates::encode_base64(read_file(unversioned)) + R"("}}})");
  // Runs the same check for both ways of supplying a signature: inside a manifest, where the field
  // holds the whole .minisig file in base64, and as a file with the version given separately.
  // Neither passes --require-signed-version, so the refusal comes from the default.
  for (std::vector<std::string> source :
       {std::vector<std::string>{"--manifest", manifest_path.string()},
        std::vector<std::string>{"--signature", unversioned, "--version", "0.2.0"}}) {
    std::vector<std::string> args{"verify", "--public-key", public_key().string(), "--package",
                                  package().string()};
    args.insert(args.end(), source.begin(), source.end());
    auto checked = release(args);
    EXPECT_EQ(checked.status, 1) << source[0] << "\n" << checked.out;
    EXPECT_NE(checked.err.find("\n" + updates::signature_version_missing_error().message + "\n"),
              std::string::npos)
        << source[0] << "\n"
        << checked.err;
    EXPECT_NE(checked.err.find(how_to_sign), std::string::npos) << checked.err;
    // The word must not appear on standard output even in part, since someone reading only that
    // stream would take the package for accepted.
    EXPECT_EQ(checked.out.find("verified"), std::string::npos) << checked.out;
  }
}

// --rollout writes the share; `rollout` widens it in the published file without touching
// anything signed, and both refuse values the app would not read as a share.
TEST_F(ReleaseToolTest, RolloutRoundTripAndRefusals) {
  const auto signature = sign("package.minisig", "version:0.2.0").string();
  const auto manifest_path = dir_ / "latest.json";
  auto made = release({"manifest", "--version", "0.2.0", "--rollout", "10", "--platform",
                       "linux-x86_64-app", kUrl, signature, "--platform", "linux-x86_64", kUrl,
                       signature, "--output", manifest_path.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // The notice is expected on the error stream, which keeps standard output free for the manifest
  // when no --output is given.
  EXPECT_NE(made.err.find("rolled out to 10 % of installs"), std::string::npos) << made.err;
  const auto first = nlohmann::json::parse(read_file(manifest_path));
  // Compares the whole object and not just the number, so an extra field in it would fail. The
  // unquoted 10 matters too, as a share written as text is refused further down.
  EXPECT_EQ(first["rollout"], nlohmann::json({{"percentage", 10}}));
  auto read = updates::read_manifest_text(read_file(manifest_path));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->rollout.percentage, 10);

  // Reads the manifest from disk on each call, so it can be repeated after every change to the
  // file.
  const auto verify = [&] {
    return release({"verify", "--package", package().string(), "--manifest", manifest_path.string(),
                    "--public-key", public_key().string()});
  };
  auto checked = verify();
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.out.find("rollout: offered to 10 % of installs"), std::string::npos)
      << checked.out;

  // Widened in place: only the share differs, so every signature stays valid.
  auto widened = release({"rollout", "--manifest", manifest_path.string(), "--percentage", "50"});
  ASSERT_EQ(widened.status, 0) << widened.err;
  EXPECT_NE(widened.err.find("now rolled out to 50 % of installs (was 10 % of installs)"),
            std::string::npos)
      << widened.err;
  auto second = nlohmann::json::parse(read_file(manifest_path));
  EXPECT_EQ(second["rollout"]["percentage"], 50);
  // Puts the old share back into the new document. If the two are then equal, the rollout command
  // changed nothing but the share.
  second["rollout"] = first["rollout"];
  EXPECT_EQ(second, first);
  EXPECT_EQ(verify().status, 0);
  // Without --percentage the command only reports the current share, and does so on standard
  // output.
  auto shown = release({"rollout", "--manifest", manifest_path.string()});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "version 0.2.0: 50 % of installs\n");

  // One platform on its own: stopped there, the rest stays at 50 %.
  auto stopped = release({"rollout", "--manifest", manifest_path.string(), "--platform",
                          "linux-x86_64-app", "--percentage", "0"});
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  read = updates::read_manifest_text(read_file(manifest_path));
  ASSERT_TRUE(read);
  // Points into read, so it must not be used after read is assigned again.
  const auto& map = std::get<updates::PlatformMap>(read->platforms);
  // A platform's own share takes the place of the general one: linux-x86_64-app has 0 and stays at
  // 0, while linux-x86_64 has none and falls back to 50.
  EXPECT_EQ(updates::effective_rollout(read->rollout, map.at("linux-x86_64-app").rollout), 0);
  EXPECT_EQ(updates::effective_rollout(read->rollout, map.at("linux-x86_64").rollout), 50);
  // Raising the general share to 100 must not restart a platform that was stopped on purpose. The
  // tool says so, because the operator might otherwise believe that everyone is being offered the
  // release.
  auto everyone = release({"rollout", "--manifest", manifest_path.string(), "--percentage", "100"});
  EXPECT_EQ(everyone.status, 0);
  EXPECT_NE(everyone.err.find("platform linux-x86_64-app keeps its own rollout of 0 % of installs"),
            std::string::npos)
      << everyone.err;

  // Taken after the last accepted change, so it is the exact text that the refused commands below
  // must leave in place.
  const std::string published = read_file(manifest_path);
  const auto fresh = dir_ / "fresh.json";
  // These cases hold complete command lines, subcommand included, because they mix manifest and
  // rollout. The value -1 must be taken as a value and not as an option, and 12.5 must be refused
  // rather than cut down to 12.
  const std::vector<Refusal> cases = {
      {"above 100",
       {"manifest", "--version", "0.2.0", "--rollout", "101", "--platform", "linux-x86_64", kUrl,
        signature, "--output", fresh.string()},
       2,
       "--rollout takes a whole percentage from 0 to 100, not '101'"},
      {"negative",
       {"manifest", "--version", "0.2.0", "--rollout", "-1", "--platform", "linux-x86_64", kUrl,
        signature, "--output", fresh.string()},
       2,
       "not '-1'"},
      {"fraction",
       {"manifest", "--version", "0.2.0", "--rollout", "12.5", "--platform", "linux-x86_64", kUrl,
        signature, "--output", fresh.string()},
       2,
       "not '12.5'"},
      {"widen beyond 100",
       {"rollout", "--manifest", manifest_path.string(), "--percentage", "150"},
       2,
       "--percentage takes a whole number from 0 to 100, not '150'"},
      {"widen with a word",
       {"rollout", "--manifest", manifest_path.string(), "--percentage", "half"},
       2,
       "not 'half'"},
      {"unknown platform",
       {"rollout", "--manifest", manifest_path.string(), "--platform", "darwin-x86_64",
        "--percentage", "50"},
       1,
       "no entry for platform darwin-x86_64"},
      {"missing manifest",
       {"rollout", "--manifest", (dir_ / "missing.json").string(), "--percentage", "50"},
       1,
       "cannot read"},
  };
  expect_refusals(cases, [](auto args) { return args; });
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // Compares the raw text, so even rewriting the file with the same values in another layout would
  // count as a change.
  EXPECT_EQ(read_file(manifest_path), published) << "a refused change leaves the file alone";

  // A share the app cannot read is caught before publishing.
  auto broken = nlohmann::json::parse(published);
  // The share is the text "50" and not the number 50. The JSON is still valid, so only a check of
  // the value's type can catch it.
  broken["rollout"] = {{"percentage", "50"}};
  write_file(manifest_path, broken.dump());
  checked = verify();
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("the app would not offer this release"), std::string::npos)
      << checked.err;
}

TEST_F(ReleaseToolTest, VerifyRefusesMissingFilesAndManifestsTheAppWouldRefuse) {
  const auto good = sign("good.minisig", "version:0.2.0").string();
  const auto key = public_key().string();
  const auto pkg = package().string();
  const auto huge = (dir_ / "huge.tar.gz").string();
  write_file(huge, "");
  // One byte past the limit is the smallest size that must be refused, so an off-by-one in the
  // comparison would show.
  std::filesystem::resize_file(huge, updates::kMaxPackageBytes + 1);  // sparse: costs nothing
  // A well-formed manifest whose only entry is for another platform. The refusal must come from
  // looking up the platform, before the signature text matters.
  write_file(dir_ / "darwin-only.json",
             R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":")" + std::string(kUrl) +
                 R"(","signature":"AAAA"}}})");
  // Uses the form with url and signature at the top level instead of a platform map, so the date
  // is the only thing wrong with it.
  write_file(dir_ / "bad-date.json", R"({"version":"0.2.0","pub_date":"yesterday","url":")" +
                                         std::string(kUrl) + R"(","signature":"AAAA"})");
  // With both sources given, the manifest "m" needn't exist: the expected usage error has to come
  // before an attempt to open it, which would end in status 1. A signature alone is also a usage
  // error, as it leaves no announced version to compare with.
  const std::vector<Refusal> cases = {
      {"missing package",
       {"--package", (dir_ / "nope.tar.gz").string(), "--signature", good, "--version", "0.2.0"},
       1,
       "No such file or directory"},
      {"missing key",
       {"--package", pkg, "--signature", good, "--version", "0.2.0", "--public-key",
        (dir_ / "nope.pub").string()},
       1,
       "cannot read"},
      {"no entry for this platform",
       {"--package", pkg, "--manifest", (dir_ / "darwin-only.json").string()},
       1,
       "no entry for platform linux-x86_64-app, linux-x86_64"},
      {"manifest the app refuses",
       {"--package", pkg, "--manifest", (dir_ / "bad-date.json").string()},
       1,
       "the app would refuse this manifest: invalid value for `pub_date`"},
      {"package past the app's size limit",
       {"--package", huge, "--signature", good, "--version", "0.2.0"},
       1,
       "larger than the app's limit of " + std::to_string(updates::kMaxPackageBytes) + " bytes"},
      {"signature without version", {"--package", pkg, "--signature", good}, 2, "usage:"},
      {"both sources",
       {"--package", pkg, "--signature", good, "--version", "0.2.0", "--manifest", "m"},
       2,
       "usage:"},
  };
  // The test's key, unless the case names another.
  expect_refusals(cases, [&](auto args) {
    // Only the case about an unreadable key brings its own option. Adding the test's key there as
    // well would give the option twice and blur what is being tested.
    if (std::ranges::find(args, "--public-key") == args.end())
      args.insert(args.end(), {"--public-key", key});
    return command_line("verify", args);
  });
}

TEST_F(ReleaseToolTest, VerifyDefaultsToTheKeyBuiltIntoThisBuild) {
  const auto good = sign("good.minisig", "version:0.2.0").string();
  auto result = release(
      {"verify", "--package", package().string(), "--signature", good, "--version", "0.2.0"});
  EXPECT_EQ(result.status, 1);
  // The test's key pair is freshly made and so differs from the built-in key. Getting a key
  // mismatch, and not a usage error, shows that verify ran with a key although none was given.
  EXPECT_NE(result.err.find(updates::signature_key_mismatch_error().message), std::string::npos)
      << result.err;
}

// Uses TEST without the fixture because none of these runs needs a package or keys.
TEST(ReleaseToolCommands, InfoNamesThisBuildAndUnknownCommandsAreUsageErrors) {
  auto info = run_process({kTool, "info"});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("identifier=" + std::string(dorvi::build::identifier)), std::string::npos)
      << info.out;
  // The order is part of the check: the more specific key comes first, as in the message about a
  // platform without an entry. The line end makes sure that no further key follows.
  EXPECT_NE(info.out.find("platform_keys=linux-x86_64-app linux-x86_64\n"), std::string::npos)
      << info.out;
  EXPECT_EQ(run_process({kTool, "publish"}).status, 2);
  EXPECT_EQ(run_process({kTool}).status, 2);
  // Asking for help succeeds even though the options manifest otherwise requires are not given, so
  // help must be handled before they are checked.
  EXPECT_EQ(run_process({kTool, "manifest", "--help"}).status, 0);
}

}  // namespace
}  // namespace dorvi::tools::testing
