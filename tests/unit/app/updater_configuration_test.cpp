/*
 * Checks that the updater section the app ships with makes package verification demand a version
 * in the signature's trusted comment. The section comes from build_context, gets the public key of
 * a signer made for the test, and goes through read_updater_config into verify_package, so reading
 * the option and obeying it are tested together. The same package and signatures then run against
 * a copy of the section without the option.
 */
#include <gtest/gtest.h>

#include "app/configuration.h"
#include "minisign_peer.h"
#include "updates/manifest/updater_config.h"
#include "updates/verification/verify.h"

namespace dorvi::app {
namespace {

using updates::testing_support::MinisignPeer;
using updates::testing_support::SignMode;

// The app's own updater section, with a test key in place of the built-in one (whose
// secret half nobody has).
nlohmann::json app_updater_section(const std::string& test_key) {
  auto context = build_context();
  EXPECT_TRUE(context.has_value());
  nlohmann::json section = context->config.plugins.at("updater");
  section["pubkey"] = test_key;
  return section;
}

std::expected<void, updates::UpdateError> verify_with(const nlohmann::json& section,
                                                      const std::vector<std::uint8_t>& package,
                                                      const std::string& signature) {
  auto config = updates::read_updater_config(section);
  EXPECT_TRUE(config.has_value());
  return updates::verify_package({package, signature, config->public_key, "2.0.0",
                                  config->require_signed_version, std::nullopt});
}

TEST(AppUpdaterConfiguration, RefusesASignatureThatNamesNoVersion) {
  MinisignPeer peer;
  const std::string key = peer.make_key("release");
  const std::vector<std::uint8_t> package(4096, 7);
  const auto section = app_updater_section(key);
  // The two trusted comments differ only in the version field, so the refusal further down can
  // have no other cause.
  const std::string unversioned =
      peer.sign("release", package, SignMode::Prehashed, "timestamp:1\tfile:dorvi.tar.gz");
  // Names the same 2.0.0 that verify_with passes; the signature has to agree with it to be
  // accepted.
  const std::string versioned = peer.sign("release", package, SignMode::Prehashed,
                                          "timestamp:1\tfile:dorvi.tar.gz\tversion:2.0.0");

  auto refused = verify_with(section, package, unversioned);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, updates::UpdateErrorKind::SignatureVersionMissing);
  EXPECT_TRUE(verify_with(section, package, versioned).has_value());

  // A configuration that does not set the option keeps its default: no version needed.
  nlohmann::json without = section;
  without.erase("requireSignedVersion");
  EXPECT_TRUE(verify_with(without, package, unversioned).has_value());
}

}  // namespace
}  // namespace dorvi::app
