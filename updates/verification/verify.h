#pragma once

// Verification of an update package against its minisign signature and the built-in
// public key, including the version the signature vouches for.
//
// Runs on whatever thread calls it (the download's worker thread); keeps no state.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "updates/update_error.h"

namespace dorvi::updates {

using Blake2b512 = std::array<std::uint8_t, 64>;

// Incremental BLAKE2b-512 (no key), so a download can hash chunks as they arrive and
// verification of a prehashed ("ED") signature does not read the package a second time.
class PackageHasher {
 public:
  PackageHasher();
  ~PackageHasher();
  PackageHasher(const PackageHasher&) = delete;
  PackageHasher& operator=(const PackageHasher&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  Blake2b512 finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct VerifyRequest {
  std::span<const std::uint8_t> package;
  std::string_view signature_base64;  // the manifest's "signature"
  // The configuration's "pubkey": one key, or several separated by white space, commas or
  // semicolons. The signature is checked with the key whose key id it names.
  std::string_view public_key_base64;
  std::string_view announced_version;  // the offered update's version
  bool require_signed_version = false;
  // BLAKE2b-512 of `package`, when the caller already computed it while receiving it.
  std::optional<Blake2b512> package_digest;
};

std::expected<void, UpdateError> verify_package(const VerifyRequest& request);

// verify_package for a package file open at `fd` (request.package is ignored), without
// holding the package in memory: for a prehashed signature the file is read in blocks and
// only its digest kept; a legacy signature covers the whole message at once, so the file is
// mapped rather than copied. Read failures are Io errors. Blocking file reads.
std::expected<void, UpdateError> verify_package_file(int fd, const VerifyRequest& request);

// True when `signature_base64` decodes to a prehashed ("ED") minisign signature; a
// download uses it to decide whether hashing while receiving pays off. Never fails:
// anything unreadable answers false and is reported by verify_package later.
bool signature_is_prehashed(std::string_view signature_base64);

}  // namespace dorvi::updates
