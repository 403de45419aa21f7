// The check of a page's call against the compiled-in permission set.
#include <gtest/gtest.h>

#include <bit>

#include "dorvi/build_settings.h"
#include "embedded_set.h"
#include "permissions/permission_set.h"

namespace dorvi::permissions {
namespace {

using test_support::embedded;

// The expected addresses are all built from the configured host, so the tables below hold for
// whichever service host the build was given.
const std::string kHost(build::service_host);

// Runs one check against the shared embedded set. With local set to true the url is not used at
// all, which is why tests pass an empty one for own pages. The window label fills both label
// fields of the request.
std::expected<Grant, std::string> call(std::string_view command, std::string_view url,
                                       bool local = false, std::string_view window = "main") {
  const CallOrigin origin = local ? CallOrigin::local() : CallOrigin::remote(url);
  return embedded().check(command, {window, window, origin});
}

// Scheme and host must both fit: the app scheme on another host is remote, and so is text that
// does not parse as a URL.
TEST(CallOrigin, OfADocumentIsLocalOnlyForTheAppsOwnPages) {
  const std::string scheme(build::app_scheme);
  struct Case {
    std::string url;
    bool local;
  } cases[] = {
      {scheme + "://localhost/index.html", true},
      {"https://" + kHost + "/", false},
      {scheme + "://elsewhere/index.html", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallOrigin::of_document(c.url).is_local(), c.local) << c.url;
  }
}

// Each row changes one thing about a call. A subdomain such as billing passes, plain http does
// not, and a host that merely begins with the service host is refused because the pattern covers
// the whole host name. The print, updater and open_path rows are refused even for the app's own
// page, since the allowed table has no entry for them.
TEST(Check, DecidesBySiteCommandAndOrigin) {
  const std::string app_page = std::string(build::app_scheme) + "://localhost/index.html";
  struct Case {
    std::string command;
    std::string url;
    bool local;
    bool allowed;
  } cases[] = {
      {"plugin:opener|reveal_item_in_dir", "https://" + kHost + "/dashboard", false, true},
      {"plugin:opener|reveal_item_in_dir", "https://billing." + kHost + "/x", false, true},
      {"plugin:opener|reveal_item_in_dir", "http://" + kHost + "/dashboard", false, false},
      {"plugin:opener|reveal_item_in_dir", "https://elsewhere.test/", false, false},
      {"plugin:opener|reveal_item_in_dir", "https://" + kHost + ".elsewhere.test/", false, false},
      {"plugin:window|set_badge_count", "https://" + kHost + "/", false, true},
      {"plugin:window|title", "https://" + kHost + "/", false, false},
      {"plugin:window|title", app_page, true, true},
      {"plugin:dialog|message", "https://" + kHost + "/", false, true},
      {"plugin:notification|cancel", "https://" + kHost + "/", false, true},
      {"plugin:dialog|confirm", "https://" + kHost + "/", false, false},
      {"plugin:webview|print", "https://" + kHost + "/", false, false},
      {"plugin:webview|print", app_page, true, false},
      {"plugin:updater|check", app_page, true, false},
      {"plugin:dialog|open", app_page, true, false},
      {"plugin:dialog|save", app_page, true, false},
      {"plugin:opener|open_path", app_page, true, false},
      {"plugin:opener|open_url", "not a url", false, false},
      {"no-such-command", app_page, true, false},
  };
  for (const auto& c : cases) {
    auto result = call(c.command, c.url, c.local);
    EXPECT_EQ(result.has_value(), c.allowed) << c.command << " from " << c.url;
    // The wording is the same for an unknown command and for a known one called from the wrong
    // origin, so the error does not tell a page which of the two it hit.
    if (!result) {
      EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
}

// Holds because each command in the table has at least one local entry whose window pattern
// accepts "main".
TEST(Check, OwnPagesMayCallEveryCommandOfTheTable) {
  for (const auto& [command, entries] : embedded().allowed()) {
    EXPECT_TRUE(call(command, "", true)) << command;
  }
}

// Window patterns match whole labels, so "main2" is refused although it starts with "main". Both
// origins are tried, as local and remote entries carry window patterns of their own.
TEST(Check, OtherWindowLabelsAreRefusedEverything) {
  for (const auto& [command, entries] : embedded().allowed()) {
    EXPECT_FALSE(call(command, "", true, "settings")) << command;
    EXPECT_FALSE(call(command, "https://" + kHost + "/", false, "main2")) << command;
  }
}

TEST(Check, GrantCarriesTheScopeIdsOfTheMatchingEntries) {
  auto remote = call("plugin:opener|open_url", "https://" + kHost + "/");
  ASSERT_TRUE(remote);
  // The command has four entries: local without scope, local with scope 1, the site with scope 1
  // and its subdomains with scope 1. The bare host matches only the third.
  EXPECT_EQ(remote->scope_ids(), std::vector<std::uint32_t>{1});
  // Own pages match the local capability's entry (no scope) and the site's (scope 1).
  auto local = call("plugin:opener|open_url", "", true);
  ASSERT_TRUE(local);
  // The matched field is a bit mask with one bit for each matching entry, so two bits are set here
  // although only one of those entries adds a scope id.
  EXPECT_EQ(std::popcount(local->matched), 2);
  EXPECT_EQ(local->scope_ids(), std::vector<std::uint32_t>{1});
}

TEST(Check, JudgesTheCommittedDocumentNotTheLocalFlagAlone) {
  // The same address is local or remote by what the shell says it committed.
  EXPECT_TRUE(call("plugin:window|title", "https://" + kHost + "/", true));
  // The title command has a single entry, a local one, so no remote address can match it.
  EXPECT_FALSE(call("plugin:window|title", "https://" + kHost + "/", false));
}

// The path plays no part in these rows, while a wrong host or a wrong scheme is each enough to
// fail.
TEST(AppUrl, IsTheAppSchemeOnLocalhost) {
  const std::string scheme(build::app_scheme);
  EXPECT_TRUE(is_app_url(scheme + "://localhost/index.html"));
  EXPECT_TRUE(is_app_url(scheme + "://localhost/"));
  EXPECT_FALSE(is_app_url(scheme + "://evil/index.html"));
  EXPECT_FALSE(is_app_url("https://localhost/index.html"));
  EXPECT_FALSE(is_app_url("https://" + kHost + "/"));
}

}  // namespace
}  // namespace dorvi::permissions
