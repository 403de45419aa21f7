// Which addresses pages may open: the site capability's inline scope plus the opener's
// default scope, for the live site and for the application's own pages.
#include "plugins/opener/opener_scope.h"

#include <gtest/gtest.h>

#include "dorvi/build_settings.h"
#include "plugins/opener/mailto.h"
#include "tests/unit/permissions/embedded_set.h"

namespace dorvi::plugins::opener {
namespace {

using permissions::CallOrigin;
using permissions::parse_capability;
using permissions::parse_manifest;
using permissions::PermissionSet;
using permissions::test_support::embedded;

// Runs one table against the grants of two origins, so the site and the application's own pages
// must get identical answers. A named handler is refused even for an address that is allowed
// without one, and the refusal then ends in " with " and the handler's name. The upper-case HTTPS
// row pins that the scheme is matched by case.
TEST(OpenerScope, AllowsWebMailAndPhoneAddressesWithTheDefaultHandlerOnly) {
  // Taken from the build settings, so the site origin below matches whatever host this build's
  // embedded capabilities were made for.
  const std::string host(build::service_host);
  struct Case {
    std::string url;
    std::optional<std::string> with;
    std::string refusal;  // empty: allowed
  } cases[] = {
      {"https://elsewhere.test/page", {}, ""},
      {"https://" + host + "/help", {}, ""},
      {"http://elsewhere.test/", {}, ""},
      {"mailto:team@elsewhere.test", {}, ""},
      {"tel:+4930123456", {}, ""},
      {"file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd"},
      {"javascript:alert(1)", {}, "Not allowed to open url javascript:alert(1)"},
      {"HTTPS://elsewhere.test/", {}, "Not allowed to open url HTTPS://elsewhere.test/"},
      {"ftp://elsewhere.test/", {}, "Not allowed to open url ftp://elsewhere.test/"},
      {"https://elsewhere.test/", "firefox",
       "Not allowed to open url https://elsewhere.test/ with firefox"},
      {"mailto:a@b.test", "thunderbird",
       "Not allowed to open url mailto:a@b.test with thunderbird"},
  };
  const CallOrigin site = CallOrigin::remote("https://" + host + "/dashboard");
  const CallOrigin own = CallOrigin::local();
  for (const CallOrigin* origin : {&site, &own}) {
    // The command must be granted before its scope can be judged: check_open_url_scope takes the
    // grant that check returns.
    auto grant = embedded().check("plugin:opener|open_url", {"main", "main", *origin});
    ASSERT_TRUE(grant);
    for (const auto& c : cases) {
      // The view borrows from the table row, which outlives the call.
      const std::optional<std::string_view> with =
          c.with ? std::optional<std::string_view>(*c.with) : std::nullopt;
      auto result = check_open_url_scope(*grant, embedded(), c.url, with);
      if (c.refusal.empty()) {
        // The streamed part runs only when the expectation fails, so error() is not read from a
        // result that holds success.
        EXPECT_TRUE(result) << c.url << ": " << result.error();
      } else {
        ASSERT_FALSE(result) << c.url;
        EXPECT_EQ(result.error(), c.refusal);
      }
    }
  }
}

TEST(OpenerScope, DeniedEntriesAndApplicationConditionsDecide) {
  auto manifest = parse_manifest(R"({"plugin": "opener", "commands": ["open_url"]})");
  auto capability =
      parse_capability(R"({"identifier": "c", "windows": ["main"], "local": true, "permissions": [
      {"identifier": "opener:allow-open-url",
       "allow": [{"url": "https://*"}, {"url": "https://docs.test/*", "app": "viewer"}],
       "deny": [{"url": "https://blocked.test/*"}]}]})",
                       "dorvi.test");
  // Both results are dereferenced on the next line, so a parse failure has to end the test here.
  ASSERT_TRUE(manifest && capability);
  auto set = PermissionSet::resolve(std::vector{*manifest}, std::vector{*capability});
  ASSERT_TRUE(set) << set.error();
  const CallOrigin own = CallOrigin::local();
  auto grant = set->check("plugin:opener|open_url", {"main", "main", own});
  ASSERT_TRUE(grant);
  EXPECT_TRUE(check_open_url_scope(*grant, *set, "https://docs.test/a", std::nullopt));
  EXPECT_TRUE(check_open_url_scope(*grant, *set, "https://docs.test/a", "viewer"));
  EXPECT_FALSE(check_open_url_scope(*grant, *set, "https://docs.test/a", "other"));
  EXPECT_FALSE(check_open_url_scope(*grant, *set, "https://blocked.test/x", std::nullopt));
}

}  // namespace
}  // namespace dorvi::plugins::opener

namespace dorvi::plugins::opener {
namespace {

// Fields that survive are copied byte for byte: a%26b is not decoded and Cc keeps its case. Names
// are judged without regard to case, so ATTACH goes as attach does, and %61ttach, which decodes to
// attach, goes too. Empty fields between && vanish, but "subject=" with an empty value stays. When
// nothing is left the question mark goes as well, and an address that is not mailto comes back
// unchanged.
TEST(Mailto, OnlyTheFieldsAMessageMayBePrefilledWithReachTheMailClient) {
  const std::pair<const char*, const char*> cases[] = {
      {"mailto:x@y.test?attach=/etc/passwd", "mailto:x@y.test"},
      {"mailto:x@y.test?subject=Hi&attachment=/etc/passwd&body=a%26b",
       "mailto:x@y.test?subject=Hi&body=a%26b"},
      {"MAILTO:x@y.test?ATTACH=/etc/passwd&Cc=z@y.test", "MAILTO:x@y.test?Cc=z@y.test"},
      {"mailto:x@y.test?%61ttach=/etc/passwd&to=w@y.test", "mailto:x@y.test?to=w@y.test"},
      {"mailto:x@y.test?attach%3D=/etc/passwd", "mailto:x@y.test"},
      {"mailto:x@y.test?bcc=a@y.test&&subject=", "mailto:x@y.test?bcc=a@y.test&subject="},
      {"mailto:x@y.test", "mailto:x@y.test"},
      {"mailto:x@y.test?", "mailto:x@y.test"},
      {"https://dorvi.test/?attach=1", "https://dorvi.test/?attach=1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(without_unsafe_mailto_fields(in), out) << in;
}

}  // namespace
}  // namespace dorvi::plugins::opener
