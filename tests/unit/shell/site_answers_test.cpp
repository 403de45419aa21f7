/*
 * Exercises the remembered allow or deny answers to a site's access requests, from their keys to
 * the file that keeps them. An answer is keyed by an origin and a kind of access; `format` writes
 * the answers as one section for each origin, `parse` reads such text back, and save and load
 * carry the same object through a file. Bad input is not reported as an error: it shows up as an
 * answer that `find` does not have, or as an empty object.
 */
#include "shell/site_answers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace dorvi::shell {
namespace {

namespace fs = std::filesystem;
using platform::SiteAccess;
using test_support::TempDir;

TEST(SiteAnswers, KindsHaveTheNamesOfTheFileAndThePageScript) {
  // The loop alone would still pass if a name were changed in both directions, so the literals
  // below pin the spelling that saved files depend on.
  for (SiteAccess kind : kSiteAccessKinds) {
    EXPECT_EQ(site_access_from_name(site_access_name(kind)), kind);
  }
  EXPECT_EQ(site_access_name(SiteAccess::camera), "camera");
  EXPECT_EQ(site_access_name(SiteAccess::microphone), "microphone");
  EXPECT_EQ(site_access_name(SiteAccess::screen), "screen");
  EXPECT_EQ(site_access_name(SiteAccess::location), "location");
  EXPECT_EQ(site_access_name(SiteAccess::clipboard), "clipboard");
  EXPECT_EQ(site_access_from_name("notifications"), std::nullopt);
  EXPECT_EQ(site_access_from_name("Camera"), std::nullopt);
}

TEST(SiteAnswers, AnOriginIsSchemeHostAndAPortThatIsNotTheDefault) {
  EXPECT_EQ(site_origin("https://dorvi.example/dashboard?x=1#top"), "https://dorvi.example");
  // The host is lower-cased and 443 is dropped as the https default, while 8443 in the next case
  // stays, so it is a different origin.
  EXPECT_EQ(site_origin("https://App.Dorvi.Example:443/"), "https://app.dorvi.example");
  EXPECT_EQ(site_origin("https://dorvi.example:8443/a"), "https://dorvi.example:8443");
  EXPECT_EQ(site_origin("http://dorvi.example/"), "http://dorvi.example");
  EXPECT_EQ(site_origin("about:blank"), std::nullopt);
  EXPECT_EQ(site_origin("data:text/html,hi"), std::nullopt);
  EXPECT_EQ(site_origin("not a url"), std::nullopt);
}

TEST(SiteAnswers, WrittenAnswersReadBackTheSame) {
  SiteAnswers answers;
  EXPECT_TRUE(answers.empty());
  answers.set("https://dorvi.example", SiteAccess::camera, SiteAnswer::allow);
  answers.set("https://dorvi.example", SiteAccess::microphone, SiteAnswer::deny);
  answers.set("https://app.dorvi.example", SiteAccess::location, SiteAnswer::allow);
  // Setting the same origin and kind again replaces the answer: `format` below gives `camera=deny`
  // once, with no `camera=allow` before it.
  answers.set("https://dorvi.example", SiteAccess::camera, SiteAnswer::deny);  // a new answer
  EXPECT_EQ(answers.find("https://dorvi.example", SiteAccess::camera), SiteAnswer::deny);
  EXPECT_EQ(answers.find("https://dorvi.example", SiteAccess::location), std::nullopt);
  EXPECT_EQ(answers.find("https://other.example", SiteAccess::camera), std::nullopt);

  const std::string text = answers.format();
  // The header and both lines are matched as one piece, so the two kinds must share a section. The
  // order of the two origins is left open.
  EXPECT_NE(text.find("[https://dorvi.example]\ncamera=deny\nmicrophone=deny\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[https://app.dorvi.example]\nlocation=allow\n"), std::string::npos);
  EXPECT_EQ(SiteAnswers::parse(text), answers);
}

TEST(SiteAnswers, EntriesThatAreNotOursAreLeftOutAndAskedAgain) {
  const SiteAnswers answers = SiteAnswers::parse(
      "# by hand\n"
      "camera=allow\n"  // before any section
      "[https://dorvi.example]\n"
      "  camera = allow  \n"
      "microphone=yes\n"       // not an answer
      "notifications=allow\n"  // not a kind (yet)
      "no equals sign\n"
      "[https://dorvi.example/path]\n"  // not an origin
      "screen=allow\n"
      "[HTTPS://DORVI.EXAMPLE]\n"  // not as the app writes origins
      "location=allow\n"
      "[https://dorvi.example:443]\n"  // the default port is never written
      "clipboard=allow\n"
      "[https://dorvi.example\n"
      "clipboard=allow\n"
      "[https://app.dorvi.example]\r\n"
      "clipboard=deny\r\n");
  SiteAnswers expected;
  expected.set("https://dorvi.example", SiteAccess::camera, SiteAnswer::allow);
  expected.set("https://app.dorvi.example", SiteAccess::clipboard, SiteAnswer::deny);
  EXPECT_EQ(answers, expected);
  EXPECT_TRUE(SiteAnswers::parse("").empty());
  EXPECT_TRUE(SiteAnswers::parse("\xff\xfe garbage").empty());
}

TEST(SiteAnswers, AHostileFileKeepsABoundedNumberOfOrigins) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += "[https://s" + std::to_string(i) + ".dorvi.example]\ncamera=allow\n";
  }
  const SiteAnswers answers = SiteAnswers::parse(text);
  // The first 256 origins, s0 to s255, are kept and s256 is the first one dropped, so later
  // sections cannot push out earlier ones.
  EXPECT_EQ(answers.find("https://s0.dorvi.example", SiteAccess::camera), SiteAnswer::allow);
  EXPECT_EQ(answers.find("https://s255.dorvi.example", SiteAccess::camera), SiteAnswer::allow);
  EXPECT_EQ(answers.find("https://s256.dorvi.example", SiteAccess::camera), std::nullopt);
}

TEST(SiteAnswers, SavedPrivatelyIntoAFolderItMakesAndReadWithTheSmallFileRule) {
  TempDir state_home;
  const fs::path file = site_answers_file(state_home.path(), "test.dorvi.desktop");
  EXPECT_EQ(file, state_home.path() / "test.dorvi.desktop" / "site-permissions.ini");
  EXPECT_TRUE(load_site_answers(file).empty());  // first start

  SiteAnswers answers;
  answers.set("https://dorvi.example", SiteAccess::camera, SiteAnswer::allow);
  ASSERT_TRUE(save_site_answers(file, answers));
  EXPECT_EQ(load_site_answers(file), answers);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Far too large to be ours: not read, so everything is asked again.
  std::ofstream(file) << std::string(100 * 1024, '#');
  EXPECT_TRUE(load_site_answers(file).empty());
  // A named pipe under the name is not waited on.
  fs::remove(file);
  // `mkfifo` fails on a name that exists, hence the removal first. Nothing ever writes to this
  // pipe, so a plain blocking open for reading would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(load_site_answers(file).empty());
}

}  // namespace
}  // namespace dorvi::shell
