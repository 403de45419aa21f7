/*
 * Checks that sandbox_refused_texts picks its language from a locale string, and that the texts in
 * four languages carry the facts a user needs.
 */
#include "platform/sandbox_refused_texts.h"

#include <gtest/gtest.h>

namespace dorvi::platform {
namespace {

// Letter case and separator do not matter: "DE" and "tr_TR.UTF-8" both find their language. A
// locale without texts of its own, such as "fr-FR" or "C", gets the English ones.
TEST(SandboxRefusedTexts, TheLocalesFirstTwoLettersChooseTheLanguage) {
  const struct {
    const char* locale;
    std::string_view quit;
  } cases[] = {
      {"de-DE", "Beenden"}, {"DE", "Beenden"}, {"hu-HU", "Kilépés"}, {"tr_TR.UTF-8", "Çık"},
      {"en-GB", "Quit"},    {"fr-FR", "Quit"}, {"C", "Quit"},        {"", "Quit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(sandbox_refused_texts(c.locale).quit, c.quit);
  }
}

// Every language tells the user what to do: the .deb on Ubuntu, the administrator elsewhere.
TEST(SandboxRefusedTexts, EveryLanguageNamesTheUbuntuReleaseAndThePackage) {
  for (const char* locale : {"en", "de", "hu", "tr"}) {
    SCOPED_TRACE(locale);
    const SandboxRefusedTexts texts = sandbox_refused_texts(locale);
    EXPECT_NE(texts.body.find("Ubuntu 24.04"), std::string_view::npos);
    EXPECT_NE(texts.body.find(".deb"), std::string_view::npos);
    EXPECT_NE(texts.title.find("Dorvi"), std::string_view::npos);
  }
}

}  // namespace
}  // namespace dorvi::platform
