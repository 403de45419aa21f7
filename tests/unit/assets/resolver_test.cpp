/*
 * Pins how a request URL becomes a table key and then a response. The resolver cuts query and
 * fragment, decodes the path, and tries a chain of keys that ends in the startup page; the content
 * type follows the body's markup or signature before the extension. FakeTable supplies the assets
 * and records every key asked for, so both the winner and the order of tries can be checked.
 * window_origin derives from a URL the kind of origin that the responses carry in their header.
 */
#include "assets/resolver.h"

#include <gtest/gtest.h>

#include <map>

namespace dorvi::assets {
namespace {

constexpr std::string_view kOrigin = "dorvi://localhost";
const std::string kIndex = "<!DOCTYPE html>\n<html lang=\"en\"><body>start</body></html>\n";
// The eight bytes are the PNG signature, enough for the type to be recognised; the rest is filler.
// 0x89 is not valid UTF-8 here, so this body also shows that images pass through unchanged.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kScript = "(function () { window.x = 1; })();\n";

// A small table in place of the generated one, so each case shows exactly which key won.
struct FakeTable {
  std::map<std::string, std::string> files{
      {"/index.html", kIndex}, {"/logo.png", kPng}, {"/offline.js", kScript}};
  std::vector<std::string> asked;

  // The returned function keeps a pointer to this table, so the table must outlive each use of it.
  AssetLookup lookup() {
    return [this](std::string_view key) -> std::optional<std::vector<std::uint8_t>> {
      // Recorded before the search, so misses are listed as well as the hit.
      asked.emplace_back(key);
      auto it = files.find(std::string(key));
      if (it == files.end()) return std::nullopt;
      return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    };
  }
};

std::string body_of(const Response& r) { return std::string(r.body.begin(), r.body.end()); }

struct Case {
  std::string url;
  std::string body;
  std::string type;
};

TEST(Resolver, AnswersEveryPathOfTheStartupPageAndItsAssets) {
  // Some rows traced: "/index" misses, then "/index.html" hits. "//logo.png" loses one slash and
  // hits "/logo.png", while "/../logo.png" is looked up as written, misses, and ends at the
  // startup page. An unknown path therefore answers 200 with HTML, even when it ends in ".js".
  const Case cases[] = {
      {"dorvi://localhost", kIndex, "text/html"},
      {"dorvi://localhost/", kIndex, "text/html"},
      {"dorvi://localhost/index.html", kIndex, "text/html"},
      {"dorvi://localhost/index", kIndex, "text/html"},         // ".html" fallback
      {"dorvi://localhost/logo.png?v=2#x", kPng, "image/png"},  // query and fragment cut
      {"dorvi://localhost/logo.png#x?v=2", kPng, "image/png"},
      {"dorvi://localhost/logo%2Epng", kPng, "image/png"},  // decoded before lookup
      {"dorvi://localhost/offline.js", kScript, "text/javascript"},
      {"dorvi://localhost/dir/", kIndex, "text/html"},
      {"dorvi://localhost/favicon.ico", kIndex, "text/html"},  // markup beats the extension
      {"dorvi://localhost/missing.js", kIndex, "text/html"},
      {"dorvi://localhost/Index.html", kIndex, "text/html"},   // case counts: last fallback
      {"dorvi://other/logo.png", kIndex, "text/html"},         // another host: startup page
      {"dorvi://localhost//logo.png", kPng, "image/png"},      // two slashes keep one
      {"dorvi://localhost/../logo.png", kIndex, "text/html"},  // no normalisation
  };
  for (const auto& c : cases) {
    FakeTable table;
    const Response r = resolve_app_request(c.url, kOrigin, kOrigin, table.lookup());
    SCOPED_TRACE(c.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body_of(r), c.body);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
    // Content-Type and Access-Control-Allow-Origin are the whole set; the count catches an extra
    // header.
    EXPECT_EQ(r.headers.size(), 2u);
  }
}

TEST(Resolver, TriesTheFallbackKeysInOrder) {
  FakeTable table;
  resolve_app_request("dorvi://localhost/dir/", kOrigin, kOrigin, table.lookup());
  // The closing slash of "/dir/" is removed before the first try, so no key with a double slash is
  // ever formed. The startup page must come last, since it would hide the keys after it.
  EXPECT_EQ(table.asked,
            (std::vector<std::string>{"/dir", "/dir.html", "/dir/index.html", "/index.html"}));
}

TEST(Resolver, ServesTheWindowOriginNotTheRequestOrigin) {
  FakeTable table;
  // The two origin arguments differ here, which shows that the third one reaches the header.
  const Response r = resolve_app_request("dorvi://localhost/logo.png", kOrigin, "https://elsewhere",
                                         table.lookup());
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "https://elsewhere");
}

TEST(Resolver, AnswersFiveHundredWhenNothingMatches) {
  FakeTable table;
  // With "/index.html" present the last fallback would answer 200, so the table has to be empty to
  // reach the failure response.
  table.files.clear();
  const Response r =
      resolve_app_request("dorvi://localhost/a%20b/?q", kOrigin, kOrigin, table.lookup());
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
  // From "/a%20b/?q" the query is cut, "%20" becomes a space, and the slashes at both ends are
  // gone.
  EXPECT_EQ(body_of(r), "asset not found: a b");
}

TEST(Resolver, ServesHtmlAsTextWithBrokenBytesReplaced) {
  FakeTable table;
  // C3 A9 is a valid two-byte character and stays; FF can never occur in UTF-8 and becomes U+FFFD,
  // the bytes EF BF BD.
  table.files["/page.html"] = "<p>caf\xC3\xA9 \xFF end</p>";
  const Response r =
      resolve_app_request("dorvi://localhost/page", kOrigin, kOrigin, table.lookup());
  EXPECT_EQ(body_of(r), "<p>caf\xC3\xA9 \xEF\xBF\xBD end</p>");
}

TEST(Resolver, NamesTheDecodedPathInTheFailureBody) {
  FakeTable table;
  table.files.clear();
  const Response r =
      resolve_app_request("dorvi://localhost/%FF%C3", kOrigin, kOrigin, table.lookup());
  // FF is invalid and C3 is a lead byte with nothing after it, so each gives its own replacement
  // character.
  EXPECT_EQ(body_of(r), "asset not found: \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WindowOrigin, FollowsTheCreationUrl) {
  // Scheme, host and an explicit port are kept; user info, path and query are dropped. URLs
  // without a host to name, such as data: and about:, give the text "null".
  const std::pair<std::string, std::string> cases[] = {
      {"dorvi://localhost/index.html", "dorvi://localhost"},
      {"https://dorvi.test:8443/a?b", "https://dorvi.test:8443"},
      {"https://user:pw@dorvi.test/", "https://dorvi.test"},
      {"data:text/html,hi", "null"},
      {"about:blank", "null"},
      {"file:///tmp/x", "null"},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(window_origin(url), origin) << url;
}

}  // namespace
}  // namespace dorvi::assets
