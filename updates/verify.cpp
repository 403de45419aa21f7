/*
 * Decides whether an update package may be accepted, by checking its minisign signature and the
 * version named in the signed comment. verify_package decodes the key and the signature, compares
 * their key ids, checks the package signature, then the global one, and reads the version last;
 * the first failure ends the run. PackageHasher can compute the digest beforehand, chunk by chunk,
 * and the caller passes it in through the request.
 */
#include "updates/verify.h"

#include <sodium.h>

#include <string>
#include <vector>

#include "updates/minisign.h"
#include "updates/semver.h"
#include "updates/text_codecs.h"

namespace dorvi::updates {
namespace {

constexpr std::string_view kVersionField = "version:";

void ensure_sodium() {
  // sodium_init is safe to call repeatedly and from several threads.
  static const int ready = sodium_init();
  (void)ready;
}

// The base64 layer around a minisign file, then the UTF-8 check.
std::expected<std::string, UpdateError> decode_minisign_text(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return std::unexpected(UpdateError{UpdateErrorKind::Base64, bytes.error()});
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) return std::unexpected(signature_not_text_error(base64));
  return text;
}

// Semantic comparison needs both sides to parse. If either does not, the two texts must be
// identical as given, before strip_leading_v.
bool versions_match(std::string_view signed_value, std::string_view announced) {
  auto a = parse_semver(strip_leading_v(signed_value));
  auto b = parse_semver(strip_leading_v(announced));
  if (a && b) return *a == *b;
  return signed_value == announced;
}

// Walks the tab-separated fields, and the first one starting with "version:" decides. In
// "timestamp:1\tversion:1.2.0" the tab is at 11, so the second field starts at 12 and yields
// "1.2.0".
std::expected<void, UpdateError> check_version_binding(std::string_view trusted_comment,
                                                       std::string_view announced, bool require) {
  std::size_t start = 0;
  // After a trailing tab, start equals the size; substr accepts that position and gives an empty
  // field, and the loop then breaks.
  while (start <= trusted_comment.size()) {
    std::size_t tab = trusted_comment.find('\t', start);
    std::string_view field =
        trusted_comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (field.starts_with(kVersionField)) {
      std::string_view value = field.substr(kVersionField.size());
      if (!versions_match(value, announced)) return std::unexpected(signature_version_mismatch_error(value, announced));
      return {};
    }
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (require) return std::unexpected(signature_version_missing_error());
  return {};
}

}  // namespace

struct PackageHasher::State {
  crypto_generichash_state state;
};

PackageHasher::PackageHasher() : state_(std::make_unique<State>()) {
  ensure_sodium();
  // The output length is a parameter of BLAKE2b, so it has to be the same 64 bytes here and in
  // finish, or the digest would differ from the signed one.
  crypto_generichash_init(&state_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Defined here because unique_ptr can only delete State where the type is complete.
PackageHasher::~PackageHasher() = default;

void PackageHasher::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_->state, bytes.data(), bytes.size());
}

// Ends the hash, so call it once, after the last update.
Blake2b512 PackageHasher::finish() {
  Blake2b512 out{};
  crypto_generichash_final(&state_->state, out.data(), out.size());
  return out;
}

bool signature_is_prehashed(std::string_view signature_base64) {
  auto text = decode_minisign_text(signature_base64);
  if (!text) return false;
  auto sig = read_minisign_signature(*text);
  return sig && sig->prehashed;
}

std::expected<void, UpdateError> verify_package(const VerifyRequest& request) {
  ensure_sodium();
  auto key_text = decode_minisign_text(request.public_key_base64);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = read_minisign_public_key(*key_text);
  if (!key) return std::unexpected(key.error());

  auto sig_text = decode_minisign_text(request.signature_base64);
  if (!sig_text) return std::unexpected(sig_text.error());
  auto sig = read_minisign_signature(*sig_text);
  if (!sig) return std::unexpected(sig.error());

  // Compared before any cryptography, so a signature from another key gets its own error instead
  // of a plain invalid one.
  if (sig->key_id != key->key_id) return std::unexpected(signature_key_mismatch_error());

  int rc;
  if (sig->prehashed) {
    Blake2b512 digest{};
    // A supplied digest replaces hashing and the package bytes are not read, so it must belong to
    // the same package.
    if (request.package_digest) {
      digest = *request.package_digest;
    } else {
      crypto_generichash(digest.data(), digest.size(), request.package.data(), request.package.size(), nullptr, 0);
    }
    rc = crypto_sign_verify_detached(sig->signature.data(), digest.data(), digest.size(), key->key.data());
  } else {
    // Without prehashing the signature covers the package itself, so the full bytes are required
    // and package_digest is ignored.
    rc = crypto_sign_verify_detached(sig->signature.data(), request.package.data(), request.package.size(),
                                     key->key.data());
  }
  if (rc != 0) return std::unexpected(signature_invalid_error());

  // The global signature covers the signature and the trusted comment, so the comment's
  // fields (the version binding) are only believed after it holds.
  std::vector<std::uint8_t> signed_comment(sig->signature.begin(), sig->signature.end());
  signed_comment.insert(signed_comment.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key->key.data()) != 0)
    return std::unexpected(signature_invalid_error());

  return check_version_binding(sig->trusted_comment, request.announced_version, request.require_signed_version);
}

}  // namespace dorvi::updates
