#pragma once

// Test helper: key pairs and signatures made by the real minisign tool in a temporary
// directory, so verification is checked against the reference signer, not against our
// own idea of the format.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dorvi::updates::testing_support {

enum class SignMode { Legacy, Prehashed };

class MinisignPeer {
 public:
  // Generates a passwordless key pair named `name`; returns the base64 of its public key file.
  std::string make_key(const std::string& name);
  // Signs `package` with key `name`; returns the base64 of the signature file.
  std::string sign(const std::string& key_name, const std::vector<std::uint8_t>& package,
                   SignMode mode, const std::string& trusted_comment);
  // The signature file's text (not base64) of the last sign() call.
  const std::string& last_signature_file() const { return last_signature_file_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  test_support::TempDir dir_;  // the keys, packages and signatures
  std::string last_signature_file_;
  int counter_ = 0;
};

std::string base64_encode(const std::string& bytes);

}  // namespace dorvi::updates::testing_support
