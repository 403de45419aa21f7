#include "platform/page_stopped_texts.h"

#include <gtest/gtest.h>

namespace dorvi::platform {
namespace {

// One locale per language; which locale gives which language is base::interface_language's
// rule, tested with it.
TEST(PageStoppedTexts, EachLanguageHasItsOwnTexts) {
  const struct {
    const char* locale;
    std::string_view title;
    std::string_view reload;
  } cases[] = {
      {"de-DE", "Die Seite wurde angehalten", "Seite neu laden"},
      {"hu-HU", "Az oldal leállt", "Oldal újratöltése"},
      {"tr-TR", "Sayfa durdu", "Sayfayı yeniden yükle"},
      {"en-GB", "This page stopped", "Reload page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const PageStoppedTexts texts = page_stopped_texts(c.locale);
    EXPECT_EQ(texts.title, c.title);
    EXPECT_EQ(texts.reload, c.reload);
    EXPECT_FALSE(texts.body.empty());
  }
}

}  // namespace
}  // namespace dorvi::platform
