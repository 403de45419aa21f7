// The rule that picks the language of the app's own texts, once for every table of texts:
// the tables' own tests each take one locale per language.
#include "base/interface_language.h"

#include <gtest/gtest.h>

namespace dorvi::base {
namespace {

TEST(InterfaceLanguage, TheLocalesFirstTwoLettersInAnyCaseChooseIt) {
  using enum InterfaceLanguage;
  const struct {
    const char* locale;
    InterfaceLanguage language;
  } cases[] = {
      {"de-DE", German},
      {"de-AT", German},
      {"DE", German},
      {"de_DE.UTF-8", German},
      {"hu-HU", Hungarian},
      {"hu", Hungarian},
      {"tr", Turkish},
      {"tr-TR", Turkish},
      {"tR_TR", Turkish},
      {"en-GB", English},
      {"fr-FR", English},
      {"pt-BR", English},
      {"C", English},
      {"", English},
      {"d", English},
      // Only the first two letters count: a code further into the tag selects nothing.
      {"xde", English},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interface_language(c.locale), c.language) << '"' << c.locale << '"';
  }
}

}  // namespace
}  // namespace dorvi::base
