// URL patterns against the shared case table (the same table runs against Chromium's own
// URLPattern in the page tests), plus the pattern syntax this implementation refuses.
#include "permissions/url_pattern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dorvi/build_settings.h"

namespace dorvi::permissions {
namespace {

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Fills the three placeholders of the table. For "dorvi.test" they become "dorvi.test",
// "DORVI.TEST" and "dorvi%2Etest".
std::string fill(std::string text, std::string_view host) {
  std::string upper(host), dots(host);
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  dots = replace_all(dots, ".", "%2E");
  text = replace_all(std::move(text), "{hostPercentDots}", dots);
  text = replace_all(std::move(text), "{HOST}", upper);
  return replace_all(std::move(text), "{host}", host);
}

// The path starts at the source directory, so the working directory does not matter. A missing
// file leaves the text empty, and parsing that throws.
nlohmann::json case_table() {
  std::ifstream in(std::string(DORVI_SOURCE_DIR) + "/tests/fixtures/url-pattern-cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

class UrlPatternCases : public testing::TestWithParam<std::string> {};

TEST_P(UrlPatternCases, MatchAsTheStandardSays) {
  const nlohmann::json table = case_table();
  // Without this an empty table would pass without testing anything.
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& c : table.at("cases")) {
    const std::string pattern = fill(c.at("pattern"), GetParam()),
                      url = fill(c.at("url"), GetParam());
    auto compiled = UrlPattern::parse(pattern);
    ASSERT_TRUE(compiled) << compiled.error();
    EXPECT_EQ(compiled->test(url), c.at("match").get<bool>())
        << pattern << " against " << url << " (" << c.at("why").get<std::string>() << ")";
  }
}

// Besides the build's own host, the table runs with a plain two-label host and with one that has a
// hyphen, a digit and three labels.
INSTANTIATE_TEST_SUITE_P(ServiceHosts, UrlPatternCases,
                         testing::Values(std::string(build::service_host),
                                         std::string("dorvi.test"),
                                         std::string("app-1.example.org")));

// The components are protocol, username, password, hostname, port, pathname, search and hash. An
// empty port means the scheme's default, so ":443" disappears for https. Once a search is given,
// the path left out before it becomes "/" instead of a wildcard.
TEST(UrlPattern, DefaultsComponentsAsTheStandardDoes) {
  auto site = UrlPattern::parse("https://dorvi.test/*");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->component_patterns(),
            (std::array<std::string, 8>{"https", "*", "*", "dorvi.test", "", "/*", "*", "*"}));
  auto explicit_port = UrlPattern::parse("HTTPS://*.Dorvi.Test:443/*");
  ASSERT_TRUE(explicit_port);
  EXPECT_EQ(explicit_port->component_patterns(),
            (std::array<std::string, 8>{"https", "*", "*", "*.dorvi.test", "", "/*", "*", "*"}));
  auto with_search = UrlPattern::parse("https://dorvi.test?x#y");
  ASSERT_TRUE(with_search);
  EXPECT_EQ(with_search->component_patterns(),
            (std::array<std::string, 8>{"https", "*", "*", "dorvi.test", "", "/", "x", "y"}));
}

// In the host a named part ends at a dot and in the path at a slash, so ":sub" takes "app" but not
// "a.b".
TEST(UrlPattern, SegmentWildcardsStopAtTheDelimiter) {
  auto one_label = UrlPattern::parse("https://:sub.dorvi.test/:page");
  ASSERT_TRUE(one_label);
  EXPECT_TRUE(one_label->test("https://app.dorvi.test/home"));
  EXPECT_FALSE(one_label->test("https://a.b.dorvi.test/home"));
  EXPECT_FALSE(one_label->test("https://app.dorvi.test/a/b"));
}

TEST(UrlPattern, RefusesSyntaxItDoesNotImplement) {
  for (const char* pattern :
       {"https://dorvi.test/(.*)", "https://{www.}?dorvi.test/*", "https://dorvi.test/*?",
        "https://dorvi.test/:id+", "/relative/*", "https://[::1]/*", "https://x/\\"}) {
    auto parsed = UrlPattern::parse(pattern);
    EXPECT_FALSE(parsed) << pattern;
  }
}

}  // namespace
}  // namespace dorvi::permissions
