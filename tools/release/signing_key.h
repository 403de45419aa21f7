#pragma once

// The OpenPGP key that signs an APT repository, as dorvi-release apt-repo is given it: the
// id (or fingerprint) of a secret key in the operator's own gpg keyring, or a file that holds
// one (`gpg --export-secret-keys`). A file is imported into a temporary gpg home of its own,
// so the operator's keyring never changes; that home and its agent go away with the key.
// Blocking; the tool's only thread.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dorvi::tools {

class SigningKey {
 public:
  // Finds the key. The error says what is wrong: no such secret key, a file without one, or
  // several keys where one must be named.
  static std::expected<SigningKey, std::string> open(const std::string& key_or_file);

  // A moved-from key owns no temporary home, so only one of the two removes it.
  SigningKey(SigningKey&& other) noexcept
      : home_(std::exchange(other.home_, {})), fingerprint_(std::move(other.fingerprint_)) {}
  SigningKey& operator=(SigningKey&&) = delete;
  ~SigningKey();

  const std::string& fingerprint() const { return fingerprint_; }

  // Writes `signed_file` as an inline-signed copy of `file` (InRelease).
  std::expected<void, std::string> clearsign(const std::filesystem::path& file,
                                             const std::filesystem::path& signed_file) const;
  // Writes an armored detached signature of `file` to `signature` (Release.gpg).
  std::expected<void, std::string> detach_sign(const std::filesystem::path& file,
                                               const std::filesystem::path& signature) const;
  // Writes the public key in binary form, as apt reads a keyring named by Signed-By.
  std::expected<void, std::string> export_public(const std::filesystem::path& keyring) const;

 private:
  SigningKey() = default;
  std::vector<std::string> gpg(std::vector<std::string> words) const;

  std::filesystem::path home_;  // the temporary gpg home of an imported file; else empty
  std::string fingerprint_;
};

// Checks `signed_file` (with `detached_signature`, or inline when that is empty) with gpgv
// against `keyring` alone, as apt does. The error carries gpgv's reason.
std::expected<void, std::string> verify_with_keyring(
    const std::filesystem::path& keyring, const std::filesystem::path& signed_file,
    const std::filesystem::path& detached_signature = {});

}  // namespace dorvi::tools
