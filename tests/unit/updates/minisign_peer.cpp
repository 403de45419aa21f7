/*
 * Turns each request for a key or signature into one run of /usr/bin/minisign on files in the
 * peer's temporary directory, then reads the resulting file back and returns it as base64.
 * make_key must run before sign with the same name, because sign finds the secret key by that
 * name. A failed run is recorded as a test failure without ending the call.
 */
#include "minisign_peer.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "updates/verification/text_codecs.h"

namespace dorvi::updates::testing_support {
namespace {

using test_support::read_file;
using test_support::write_file;

// Runs the real minisign with an argument vector (no shell) and returns its exit status.
int run_minisign(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/minisign");
  return test_support::run_process(args).status;
}

}  // namespace

std::string base64_encode(const std::string& bytes) { return encode_base64(bytes); }

std::string MinisignPeer::make_key(const std::string& name) {
  auto pub = dir_ / (name + ".pub");
  auto sec = dir_ / (name + ".sec");
  // -W makes the key passwordless, so nothing prompts; -f overwrites, so reusing a name replaces
  // the pair.
  int rc = run_minisign({"-G", "-W", "-f", "-p", pub.string(), "-s", sec.string()});
  EXPECT_EQ(rc, 0) << "minisign -G failed";
  return base64_encode(read_file(pub));
}

std::string MinisignPeer::sign(const std::string& key_name,
                               const std::vector<std::uint8_t>& package, SignMode mode,
                               const std::string& trusted_comment) {
  // The counter rises here and is reused on the next line, pairing package-1 with
  // package-1.minisig and keeping earlier files intact.
  auto file = dir_ / ("package-" + std::to_string(++counter_));
  auto sig = dir_ / ("package-" + std::to_string(counter_) + ".minisig");
  write_file(file, std::string(package.begin(), package.end()));
  std::vector<std::string> args{"-S",         "-s",          (dir_ / (key_name + ".sec")).string(),
                                "-m",         file.string(), "-x",
                                sig.string(), "-t",          trusted_comment};
  // Without -l minisign signs a hash of the package; with it, the package bytes themselves.
  if (mode == SignMode::Legacy) args.push_back("-l");
  int rc = run_minisign(args);
  EXPECT_EQ(rc, 0) << "minisign -S failed";
  last_signature_file_ = read_file(sig);
  return base64_encode(last_signature_file_);
}

}  // namespace dorvi::updates::testing_support
