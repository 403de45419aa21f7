/*
 * Checks package verification against signatures that a MinisignPeer makes during the run, then
 * the base64 codec underneath. The peer and its two main keys are made once per suite and shared
 * through static fields. A table test signs a fixed package, applies the row's changes afterwards
 * and compares the exact error text, so a row also pins down which check reports. Other tests
 * cover precomputed digests, undecodable text, key files, key lists and packages read through a
 * descriptor. The text helpers edit single lines of a decoded signature or key file, which is then
 * encoded again.
 */
#include "updates/verification/verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <tuple>

#include "minisign_peer.h"
#include "tests/support/files.h"
#include "updates/verification/text_codecs.h"

namespace dorvi::updates {
namespace {

using testing_support::base64_encode;
using testing_support::MinisignPeer;
using testing_support::SignMode;

constexpr const char* kPassed = "";

// The content is the same on each call, so a test can sign one copy and verify another. The
// shifted term keeps neighbouring 256-byte stretches from being equal, which i * 131 alone would
// make them. For i = 200 the product's low byte is 88 and i >> 7 is 1, giving 89.
std::vector<std::uint8_t> sample_package() {
  std::vector<std::uint8_t> p(100000);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));
  return p;
}

// Expects valid base64, because the decoder's result is dereferenced without a check. The tests
// pass it keys and signature lines that the peer produced.
std::string decode(const std::string& b64) {
  auto bytes = decode_base64(b64);
  return std::string(bytes->begin(), bytes->end());
}

// Replaces line `index` (0-based, LF line ends) of a text.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    // For a last line without LF, the count computed from npos is huge and substr stops at the end
    // of the text.
    lines.push_back(text.substr(start, lf - start));
    start = lf == std::string::npos ? text.size() : lf + 1;
  }
  // at() throws for a line that does not exist, so a wrong index in a test fails instead of
  // leaving the text unchanged.
  lines.at(index) = line;
  std::string out;
  // Each line gets an LF, including a last line that had none before.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Returns the line without its LF. The text must contain at least `index` LFs, as the loop steps
// over one for each skipped line.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Expects LF line ends: a CR already in front of an LF would be doubled.
std::string to_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Re-encodes line 2 of a signature file with another two-byte algorithm name.
std::string with_algorithm(const std::string& sig_file, const char* algorithm) {
  // Index 1 is the second line, whose decoded bytes start with the algorithm name. The key id and
  // the signature after it stay as they were, so the name is the only difference a verifier sees.
  std::string raw = decode(line_of(sig_file, 1));
  raw[0] = algorithm[0];
  raw[1] = algorithm[1];
  return replace_line(sig_file, 1, base64_encode(raw));
}

// Holds the signing peer for the tests and for the parameterized suite derived from it. GoogleTest
// runs the setup once for each of these suites, so the peer and both keys are made anew for the
// second one and must not be kept across suites.
class UpdatesVerify : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = new MinisignPeer();
    key_ = peer_->make_key("release");
    // A second key pair from the same peer, used where a signature and the configured key must not
    // belong together, and to fill key lists.
    other_key_ = peer_->make_key("other");
  }
  static void TearDownTestSuite() {
    delete peer_;
    // The static field outlives the suite, so it is cleared rather than left pointing at the
    // deleted peer.
    peer_ = nullptr;
  }

  static MinisignPeer* peer_;
  static std::string key_;
  static std::string other_key_;
};

MinisignPeer* UpdatesVerify::peer_ = nullptr;
std::string UpdatesVerify::key_;
std::string UpdatesVerify::other_key_;

// One signing and verification; a row names only what differs from a plain pass.
struct VerifyCase {
  const char* name;
  SignMode mode = SignMode::Prehashed;
  const char* trusted_comment = "c";
  const char* announced = "2.0.0";
  bool require_signed_version = false;
  // Changes made after signing: to the package, the signature file text, the key text.
  std::function<void(std::vector<std::uint8_t>&)> tamper_package = {};
  // Receives the decoded text of the signature file, not its base64 form, and returns the text to
  // use instead.
  std::function<std::string(const std::string& sig_file)> tamper_signature_file = {};
  bool use_other_key = false;
  std::string message = kPassed;  // kPassed when verification must pass
};

// GoogleTest prints parameters with this operator, so a failing row shows up by its name.
std::ostream& operator<<(std::ostream& os, const VerifyCase& c) { return os << c.name; }

// Adds the parameter through WithParamInterface because UpdatesVerify already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class UpdatesVerifyPeer : public UpdatesVerify, public testing::WithParamInterface<VerifyCase> {};

TEST_P(UpdatesVerifyPeer, VerifiesMinisignOutput) {
  const VerifyCase& c = GetParam();
  auto package = sample_package();
  // Signing comes before any tampering, so the signature covers the original package and trusted
  // comment.
  std::string signature = peer_->sign("release", package, c.mode, c.trusted_comment);
  if (c.tamper_package) c.tamper_package(package);
  // last_signature_file() belongs to the latest sign() call, so no other signing may come in
  // between. The edited text is encoded again, since verification takes the file's contents as
  // base64.
  if (c.tamper_signature_file)
    signature = base64_encode(c.tamper_signature_file(peer_->last_signature_file()));
  VerifyRequest request{package,
                        signature,
                        c.use_other_key ? other_key_ : key_,
                        c.announced,
                        c.require_signed_version,
                        std::nullopt};
  auto result = verify_package(request);
  if (c.message.empty()) {
    // When a row that should pass fails, the error text is printed with it.
    EXPECT_TRUE(result) << result.error().message;
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
}

// Changes one bit in the middle and keeps the length, so only the content can give the change
// away. It needs a package that is not empty.
const auto flip_byte = [](std::vector<std::uint8_t>& p) { p[p.size() / 2] ^= 0x01; };
// Leaves all signed bytes in place and adds one at the end, so a check limited to the original
// length would miss it.
const auto append_byte = [](std::vector<std::uint8_t>& p) { p.push_back(0); };

// What verification says when the signed version and the announced one differ.
std::string signed_for(std::string_view signed_version, std::string_view announced) {
  return "The update was signed for version " + std::string(signed_version) +
         " but the update endpoint announced version " + std::string(announced) +
         ". The endpoint response may have been tampered with to force installing a different "
         "release.";
}

constexpr const char* kFailed = "The signature verification failed";
constexpr const char* kBadEncoding = "Invalid encoding in minisign data";

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesVerifyPeer,
    testing::Values(
        VerifyCase{.name = "legacy_Ed",
                   .mode = SignMode::Legacy,
                   .trusted_comment = "timestamp:1\tfile:p"},
        VerifyCase{.name = "prehashed_ED", .trusted_comment = "timestamp:1\tfile:p"},
        VerifyCase{.name = "version_field_with_v_among_others",
                   .trusted_comment = "timestamp:1700000000\tfile:p.tar.gz\tversion:v2.0.0",
                   .require_signed_version = true},
        VerifyCase{.name = "version_field_equal_after_stripping_both",
                   .mode = SignMode::Legacy,
                   .trusted_comment = "version:vv2.0.0",
                   .announced = "v2.0.0",
                   .require_signed_version = true},
        VerifyCase{.name = "first_version_field_decides",
                   .trusted_comment = "version:2.0.0\tversion:9.9.9"},
        VerifyCase{.name = "version_mismatch",
                   .trusted_comment = "file:p\tversion:2.0.1",
                   .message = signed_for("2.0.1", "2.0.0")},
        VerifyCase{.name = "version_mismatch_names_value_as_written",
                   .mode = SignMode::Legacy,
                   .trusted_comment = "version:v3.0.0",
                   .message = signed_for("v3.0.0", "2.0.0")},
        VerifyCase{.name = "build_metadata_must_match",
                   .trusted_comment = "version:2.0.0+1",
                   .message = signed_for("2.0.0+1", "2.0.0")},
        VerifyCase{.name = "non_semver_values_compare_bytes",
                   .trusted_comment = "version:nightly",
                   .announced = "nightly",
                   .require_signed_version = true},
        VerifyCase{.name = "non_semver_values_keep_their_v",
                   .trusted_comment = "version:vnightly",
                   .announced = "nightly",
                   .message = signed_for("vnightly", "nightly")},
        VerifyCase{.name = "no_version_flag_on",
                   .trusted_comment = "timestamp:1\tfile:p\tmy-version:2.0.0",
                   .require_signed_version = true,
                   .message = "The update signature does not specify the version it was signed "
                              "for, which `requireSignedVersion` requires. Re-sign and re-publish "
                              "this release, or disable `requireSignedVersion`."},
        VerifyCase{.name = "changed_byte_ED", .tamper_package = flip_byte, .message = kFailed},
        VerifyCase{.name = "changed_byte_Ed",
                   .mode = SignMode::Legacy,
                   .tamper_package = flip_byte,
                   .message = kFailed},
        VerifyCase{.name = "appended_byte", .tamper_package = append_byte, .message = kFailed},
        VerifyCase{.name = "changed_trusted_comment",
                   .trusted_comment = "timestamp:1\tversion:2.0.0",
                   .announced = "3.0.0",
                   .tamper_signature_file =
                       [](const std::string& s) {
                         // The edited comment names 3.0.0, just as announced, so comparing
                         // versions would find nothing wrong. The refusal has to come from the
                         // global signature, which covers the trusted comment.
                         return replace_line(s, 2, "trusted comment: timestamp:1\tversion:3.0.0");
                       },
                   .message = kFailed},
        VerifyCase{
            .name = "prehashed_relabelled_as_legacy",
            .tamper_signature_file = [](const std::string& s) { return with_algorithm(s, "Ed"); },
            .message = kFailed},
        VerifyCase{.name = "other_key",
                   .use_other_key = true,
                   .message = "The signature was created with a different key than the one "
                              "provided"},
        VerifyCase{.name = "crlf_line_ends",
                   .mode = SignMode::Legacy,
                   .trusted_comment = "timestamp:1\tversion:2.0.0",
                   .require_signed_version = true,
                   .tamper_signature_file = [](const std::string& s) { return to_crlf(s); }},
        VerifyCase{.name = "no_final_line_end",
                   .tamper_signature_file =
                       [](const std::string& s) { return s.substr(0, s.size() - 1); }},
        VerifyCase{
            .name = "unsupported_algorithm",
            .tamper_signature_file = [](const std::string& s) { return with_algorithm(s, "EX"); },
            .message = "This signature algorithm is not supported by this implementation"},
        VerifyCase{
            .name = "three_lines",
            .tamper_signature_file =
                [](const std::string& s) { return s.substr(0, s.rfind('\n', s.size() - 2) + 1); },
            .message = kBadEncoding},
        VerifyCase{.name = "short_signature_line",
                   .tamper_signature_file =
                       [](const std::string& s) {
                         // 96 characters are a multiple of four and still decode, but to 72 bytes
                         // instead of the 74 for algorithm, key id and signature. The row
                         // therefore tests the length check, not the base64 decoder.
                         return replace_line(s, 1, line_of(s, 1).substr(0, 96));
                       },
                   .message = kBadEncoding},
        VerifyCase{.name = "trusted_comment_prefix_missing",
                   .tamper_signature_file =
                       [](const std::string& s) { return replace_line(s, 2, "trusted comment c"); },
                   .message = kBadEncoding},
        VerifyCase{.name = "global_signature_not_64_bytes",
                   .tamper_signature_file =
                       [](const std::string& s) { return replace_line(s, 3, "AAAA"); },
                   .message = kBadEncoding},
        VerifyCase{.name = "global_signature_changed",
                   .tamper_signature_file =
                       [](const std::string& s) {
                         // 64 bytes is the right length, so the line passes the format check and
                         // fails only as a signature. That is why the expected message differs
                         // from the row above.
                         return replace_line(s, 3, base64_encode(std::string(64, 'x')));
                       },
                   .message = kFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdatesVerify, PrecomputedDigestIsUsedForPrehashedSignatures) {
  auto package = sample_package();
  std::string signature = peer_->sign("release", package, SignMode::Prehashed, "c");
  ASSERT_TRUE(signature_is_prehashed(signature));
  PackageHasher hasher;
  // The package is fed in two unequal parts, 1000 and 99000 bytes, so the digest must not depend
  // on how the data is split.
  hasher.update(std::span(package).first(1000));
  hasher.update(std::span(package).subspan(1000));
  VerifyRequest request{package, signature, key_, "1.0.0", false, hasher.finish()};
  EXPECT_TRUE(verify_package(request));
  // A digest of other bytes must not pass, whatever the buffer holds.
  PackageHasher wrong;
  wrong.update(std::span(package).first(10));
  // The request still holds the correctly signed package; only the digest changes. A pass here
  // would mean that the given digest was ignored.
  request.package_digest = wrong.finish();
  EXPECT_FALSE(verify_package(request));
}

// The expected message gives the character code and its position: the space in "not base64!" is
// code 32 at offset 3, counted from 0.
TEST_F(UpdatesVerify, SignatureThatIsNotBase64FailsBeforeAnyMinisignCheck) {
  auto package = sample_package();
  auto r = verify_package({package, "not base64!", key_, "1.0.0", false, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UpdateErrorKind::Base64);
  EXPECT_EQ(r.error().message, "Invalid symbol 32, offset 3.");
}

// Both the key and the signature are undecodable. The error names code 37, the percent sign, at
// offset 0, which can only come from the key, so the key is decoded before the signature.
TEST_F(UpdatesVerify, BrokenKeyFailsFirst) {
  auto package = sample_package();
  auto r = verify_package({package, "not base64!", "%%%%", "1.0.0", false, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Invalid symbol 37, offset 0.");
}

TEST_F(UpdatesVerify, BytesThatAreNotUtf8AreNotText) {
  auto package = sample_package();
  // The bytes 0xff and 0xfe never occur in UTF-8. Their base64 form is valid, so the first
  // decoding step succeeds and the text check is the one that refuses.
  std::string bad = base64_encode("untrusted comment: \xff\xfe\n");
  auto as_signature = verify_package({package, bad, key_, "1.0.0", false, std::nullopt});
  ASSERT_FALSE(as_signature);
  EXPECT_EQ(as_signature.error().kind, UpdateErrorKind::SignatureNotText);
  EXPECT_EQ(as_signature.error().message,
            "The signature " + bad +
                " could not be decoded, please check if it is a valid base64 string. The signature "
                "must be the "
                "contents of the `.sig` file generated by the Dorvi bundler, as a string.");
  // A key list holding such bytes gives the same error kind as a signature does.
  auto as_key = verify_package({package, bad, bad, "1.0.0", false, std::nullopt});
  ASSERT_FALSE(as_key);
  EXPECT_EQ(as_key.error().kind, UpdateErrorKind::SignatureNotText);
}

TEST_F(UpdatesVerify, PublicKeyFileChecks) {
  auto package = sample_package();
  std::string signature = peer_->sign("release", package, SignMode::Prehashed, "c");
  // The configured key is the base64 of a whole minisign key file, so it is decoded first to edit
  // single lines. Cutting the key line to 40 characters leaves valid base64 for 30 bytes, too few
  // for a key, and so tests the length check.
  std::string key_file = decode(key_);
  struct {
    std::string key_text;
    const char* message;
  } cases[] = {
      {"untrusted comment: only one line\n", "Invalid encoding in minisign data"},
      {replace_line(key_file, 1, line_of(key_file, 1).substr(0, 40)),
       "Invalid encoding in minisign data"},
      {[&] {
         std::string raw = decode(line_of(key_file, 1));
         // Only the second byte of the algorithm name changes; the key id and key stay intact, so
         // the name alone causes the refusal.
         raw[1] = 'x';
         return replace_line(key_file, 1, base64_encode(raw));
       }(),
       "This signature algorithm is not supported by this implementation"},
  };
  // The signature is valid for the unedited key in every round, so each error comes from the key
  // text.
  for (const auto& c : cases) {
    auto r = verify_package(
        {package, signature, base64_encode(c.key_text), "1.0.0", false, std::nullopt});
    ASSERT_FALSE(r) << c.key_text;
    EXPECT_EQ(r.error().message, c.message) << c.key_text;
  }
  // CRLF in the key file is fine.
  EXPECT_TRUE(verify_package(
      {package, signature, base64_encode(to_crlf(key_file)), "1.0.0", false, std::nullopt}));
}

// No bytes is a valid input: the legacy signature covers an empty message and the prehashed one
// the digest of an empty message.
TEST_F(UpdatesVerify, EmptyPackageVerifiesInBothModes) {
  std::vector<std::uint8_t> empty;
  for (SignMode mode : {SignMode::Legacy, SignMode::Prehashed}) {
    std::string signature = peer_->sign("release", empty, mode, "c");
    EXPECT_TRUE(verify_package({empty, signature, key_, "1.0.0", false, std::nullopt}));
  }
}

// Key rotation: the configured text lists several keys; the signature's key id picks one.
TEST_F(UpdatesVerify, AKeyListChecksTheKeyTheSignatureNames) {
  static const std::string third_key = peer_->make_key("third");
  auto package = sample_package();
  struct {
    const char* name;
    std::string keys;
    const char* signer;
    const char* message;
  } cases[] = {
      {"second of two, space", other_key_ + " " + key_, "release", kPassed},
      {"first of two, newline", key_ + "\n" + other_key_ + "\n", "release", kPassed},
      {"comma and semicolon", other_key_ + "," + third_key + ";" + key_, "release", kPassed},
      {"signed with a key not listed", other_key_ + " " + key_, "third",
       "The signature was created with a different key than the one provided"},
      {"one broken key spoils the list", key_ + " %%%%", "release", "Invalid symbol 37, offset 0."},
  };
  for (const auto& c : cases) {
    for (SignMode mode : {SignMode::Legacy, SignMode::Prehashed}) {
      const std::string signature = peer_->sign(c.signer, package, mode, "version:1.0.0");
      auto r = verify_package({package, signature, c.keys, "1.0.0", true, std::nullopt});
      // A pass is mapped to kPassed, so one comparison covers both outcomes and prints the error
      // text if a row unexpectedly fails.
      EXPECT_EQ(r ? std::string(kPassed) : r.error().message, c.message) << c.name;
    }
  }
  // A signature of the listed key over other bytes still fails: the right key is tried.
  const std::string signature = peer_->sign("release", package, SignMode::Legacy, "c");
  auto changed = package;
  changed[5] ^= 1;
  auto r =
      verify_package({changed, signature, other_key_ + " " + key_, "1.0.0", false, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "The signature verification failed");
}

// The file path reads the package in blocks (prehashed) or mapped (legacy) and reaches the
// same verdicts as the in-memory one.
TEST_F(UpdatesVerify, PackageFileVerifiesLikeTheBytes) {
  auto package = sample_package();
  const auto path = peer_->dir() / "package-file";
  test_support::write_file(path, std::string(package.begin(), package.end()));
  for (SignMode mode : {SignMode::Legacy, SignMode::Prehashed}) {
    const std::string good = peer_->sign("release", package, mode, "version:1.0.0");
    const std::string other = peer_->sign("other", package, mode, "version:1.0.0");
    for (const auto& [signature, announced, ok] :
         {std::tuple{good, "1.0.0", true}, std::tuple{good, "1.0.1", false},
          std::tuple{other, "1.0.0", false}}) {
      // Each verification opens the file again, so it starts at offset 0 whatever an earlier read
      // did to its descriptor. The test closes the descriptor itself, so verify_package_file must
      // leave it open.
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      // The package field stays empty here; the bytes to check come from the descriptor.
      const VerifyRequest request{{}, signature, key_, announced, true, std::nullopt};
      auto from_file = verify_package_file(fd, request);
      ::close(fd);
      auto from_bytes = verify_package({package, signature, key_, announced, true, std::nullopt});
      EXPECT_EQ(from_file.has_value(), ok);
      // Compares the errors as well, so a file and a buffer must be refused for the same reason.
      EXPECT_EQ(from_file, from_bytes);
    }
  }
  auto changed = package;
  // Changing the very last byte shows that the file is read to its end; a reader that dropped the
  // last block would miss it.
  changed.back() ^= 1;
  test_support::write_file(path, std::string(changed.begin(), changed.end()));
  for (SignMode mode : {SignMode::Legacy, SignMode::Prehashed}) {
    // Signs the original bytes, while the file now holds the changed ones.
    const std::string good = peer_->sign("release", package, mode, "version:1.0.0");
    const int fd = ::open(path.c_str(), O_RDONLY);
    auto r = verify_package_file(fd, {{}, good, key_, "1.0.0", true, std::nullopt});
    ::close(fd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The signature verification failed");
  }
}

// --- the decoders underneath ------------------------------------------------------------

TEST(UpdatesBase64, StrictStandardAlphabetWithPadding) {
  struct {
    const char* text;
    const char* decoded;  // nullptr: refused
  } cases[] = {{"", ""},          {"YQ==", "a"},      {"YWI=", "ab"},    {"YWJj", "abc"},
               {"YQ", nullptr},   {"YQ=", nullptr},   {"Y===", nullptr}, {"YW=j", nullptr},
               {"YWJ-", nullptr}, {"YW Jj", nullptr}, {"YR==", nullptr}, {"YWJ=", nullptr}};
  for (const auto& c : cases) {
    auto r = decode_base64(c.text);
    // A null pointer marks refusal, while the empty text is a valid input that decodes to no
    // bytes.
    if (c.decoded) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(std::string(r->begin(), r->end()), c.decoded);
      // Encoding the result must give back the same text, padding included.
      EXPECT_EQ(encode_base64(c.decoded), c.text);
    } else {
      EXPECT_FALSE(r) << c.text;
    }
  }
}

}  // namespace
}  // namespace dorvi::updates
