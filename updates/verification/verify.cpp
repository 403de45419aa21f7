#include "updates/verification/verify.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "updates/manifest/semver.h"
#include "updates/verification/mapped_file.h"
#include "updates/verification/minisign.h"
#include "updates/verification/text_codecs.h"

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
  if (!base::is_valid_utf8(text)) return std::unexpected(signature_not_text_error(base64));
  return text;
}

bool versions_match(std::string_view signed_value, std::string_view announced) {
  auto a = parse_semver(strip_leading_v(signed_value));
  auto b = parse_semver(strip_leading_v(announced));
  if (a && b) return *a == *b;
  return signed_value == announced;
}

std::expected<void, UpdateError> check_version_binding(std::string_view trusted_comment,
                                                       std::string_view announced, bool require) {
  std::size_t start = 0;
  while (start <= trusted_comment.size()) {
    std::size_t tab = trusted_comment.find('\t', start);
    std::string_view field = trusted_comment.substr(
        start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (field.starts_with(kVersionField)) {
      std::string_view value = field.substr(kVersionField.size());
      if (!versions_match(value, announced))
        return std::unexpected(signature_version_mismatch_error(value, announced));
      return {};
    }
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (require) return std::unexpected(signature_version_missing_error());
  return {};
}

// The configured key text holds one or more keys (key rotation: a release that trusts the
// old and the new key). Base64 never contains white space, commas or semicolons, so any of
// them separates two keys.
std::vector<std::string_view> split_key_list(std::string_view text) {
  std::vector<std::string_view> keys;
  constexpr std::string_view kSeparators = " \t\r\n,;";
  std::size_t start = text.find_first_not_of(kSeparators);
  while (start != std::string_view::npos) {
    std::size_t end = text.find_first_of(kSeparators, start);
    keys.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    start = end == std::string_view::npos ? end : text.find_first_not_of(kSeparators, end);
  }
  return keys;
}

std::expected<std::vector<MinisignPublicKey>, UpdateError> read_public_keys(std::string_view text) {
  std::vector<MinisignPublicKey> keys;
  auto texts = split_key_list(text);
  // An empty setting is read as one empty key, so it fails the way a single bad key does.
  if (texts.empty()) texts.push_back(text);
  for (auto base64 : texts) {
    auto key_text = decode_minisign_text(base64);
    if (!key_text) return std::unexpected(key_text.error());
    auto key = read_minisign_public_key(*key_text);
    if (!key) return std::unexpected(key.error());
    keys.push_back(*key);
  }
  return keys;
}

}  // namespace

struct PackageHasher::State {
  crypto_generichash_state state;
};

PackageHasher::PackageHasher() : state_(std::make_unique<State>()) {
  ensure_sodium();
  crypto_generichash_init(&state_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

PackageHasher::~PackageHasher() = default;

void PackageHasher::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_->state, bytes.data(), bytes.size());
}

Blake2b512 PackageHasher::finish() {
  Blake2b512 out{};
  crypto_generichash_final(&state_->state, out.data(), out.size());
  return out;
}

std::expected<void, UpdateError> verify_package_file(int fd, const VerifyRequest& request) {
  VerifyRequest with_package = request;
  if (signature_is_prehashed(request.signature_base64)) {
    PackageHasher hasher;
    // Large blocks keep the system calls few; the kernel reads ahead for a sequential file.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<std::uint8_t> block(1 << 20);
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(UpdateError{UpdateErrorKind::Io, std::strerror(errno)});
      if (n == 0) break;
      hasher.update(std::span(block.data(), static_cast<std::size_t>(n)));
    }
    with_package.package = {};
    with_package.package_digest = hasher.finish();
    return verify_package(with_package);
  }
  // Legacy signatures (and unreadable ones, which verify_package reports) need the bytes.
  auto mapped = MappedFile::map(fd);
  if (!mapped) return std::unexpected(UpdateError{UpdateErrorKind::Io, mapped.error()});
  const auto bytes = mapped->bytes();
  with_package.package = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  with_package.package_digest = std::nullopt;
  return verify_package(with_package);
}

bool signature_is_prehashed(std::string_view signature_base64) {
  auto text = decode_minisign_text(signature_base64);
  if (!text) return false;
  auto sig = read_minisign_signature(*text);
  return sig && sig->prehashed;
}

std::expected<void, UpdateError> verify_package(const VerifyRequest& request) {
  ensure_sodium();
  auto keys = read_public_keys(request.public_key_base64);
  if (!keys) return std::unexpected(keys.error());

  auto sig_text = decode_minisign_text(request.signature_base64);
  if (!sig_text) return std::unexpected(sig_text.error());
  auto sig = read_minisign_signature(*sig_text);
  if (!sig) return std::unexpected(sig.error());

  // The signature names the key that made it; only that key is tried.
  const auto key = std::find_if(keys->begin(), keys->end(), [&](const MinisignPublicKey& k) {
    return k.key_id == sig->key_id;
  });
  if (key == keys->end()) return std::unexpected(signature_key_mismatch_error());

  int rc;
  if (sig->prehashed) {
    Blake2b512 digest{};
    if (request.package_digest) {
      digest = *request.package_digest;
    } else {
      crypto_generichash(digest.data(), digest.size(), request.package.data(),
                         request.package.size(), nullptr, 0);
    }
    rc = crypto_sign_verify_detached(sig->signature.data(), digest.data(), digest.size(),
                                     key->key.data());
  } else {
    rc = crypto_sign_verify_detached(sig->signature.data(), request.package.data(),
                                     request.package.size(), key->key.data());
  }
  if (rc != 0) return std::unexpected(signature_invalid_error());

  // The global signature covers the signature and the trusted comment, so the comment's
  // fields (the version binding) are only believed after it holds.
  std::vector<std::uint8_t> signed_comment(sig->signature.begin(), sig->signature.end());
  signed_comment.insert(signed_comment.end(), sig->trusted_comment.begin(),
                        sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key->key.data()) != 0)
    return std::unexpected(signature_invalid_error());

  return check_version_binding(sig->trusted_comment, request.announced_version,
                               request.require_signed_version);
}

}  // namespace dorvi::updates
