#include "platform/page_stopped_texts.h"

#include <gtest/gtest.h>

namespace dorvi::platform {
namespace {

TEST(PageStoppedTexts, TheLocalesFirstTwoLettersChooseTheLanguage) {
  const struct {
    const char* locale;
    std::string_view title;
  } cases[] = {
      {"de-DE", "Die Seite wurde angehalten"},
      {"DE", "Die Seite wurde angehalten"},
      {"hu-HU", "Az oldal leállt"},
      {"tr", "Sayfa durdu"},
      {"en-GB", "This page stopped"},
      {"fr-FR", "This page stopped"},
      {"C", "This page stopped"},
      {"", "This page stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(page_stopped_texts(c.locale).title, c.title);
  }
  // Each language's texts belong together.
  EXPECT_EQ(page_stopped_texts("de-AT").reload, "Seite neu laden");
  EXPECT_EQ(page_stopped_texts("tr-TR").reload, "Sayfayı yeniden yükle");
}

}  // namespace
}  // namespace dorvi::platform
