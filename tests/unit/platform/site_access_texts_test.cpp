/*
 * Checks that site_access_texts picks its language from a locale string and that the texts keep
 * the placeholders and wording other code depends on. The texts come back as templates, with
 * {product} and {host} still in them.
 */
#include "platform/site_access_texts.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/menu_texts.h"

namespace dorvi::platform {
namespace {

// The camera heading and the allow button stand for the whole set; "C" falls back to English.
TEST(SiteAccessTexts, TheLocalesFirstTwoLettersChooseTheLanguage) {
  const struct {
    const char* locale;
    std::string_view camera;
    std::string_view allow;
  } cases[] = {
      {"de-DE", "{product} möchte deine Kamera verwenden", "Erlauben"},
      {"hu_HU.UTF-8", "A {product} használni szeretné a kamerádat", "Engedélyezés"},
      {"TR", "{product} kameranızı kullanmak istiyor", "İzin Ver"},
      {"en-US", "{product} wants to use your camera", "Allow"},
      {"C", "{product} wants to use your camera", "Allow"},
      {"", "{product} wants to use your camera", "Allow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(site_access_texts(c.locale).camera, c.camera);
    EXPECT_EQ(site_access_texts(c.locale).allow, c.allow);
  }
}

// A translation that loses a placeholder would still compile and be shown, but without the product
// or the site it speaks of.
TEST(SiteAccessTexts, EveryLanguageNamesTheProductTheHostAndTheMenuItemThatUndoes) {
  for (const char* locale : {"en", "de", "hu", "tr"}) {
    SCOPED_TRACE(locale);
    const SiteAccessTexts texts = site_access_texts(locale);
    for (std::string_view heading : {texts.camera, texts.microphone, texts.camera_and_microphone,
                                     texts.screen, texts.location, texts.clipboard}) {
      EXPECT_NE(heading.find("{product}"), std::string_view::npos) << heading;
    }
    EXPECT_NE(texts.explanation.find("{host}"), std::string_view::npos);
    // The question says where the answer is undone, by the menu item's own words.
    std::string item(menu_texts(locale).reset_site_permissions);
    // The item's words are taken from menu_texts for the same locale, so renaming the menu item in
    // one language fails here until the explanation follows.
    EXPECT_NE(texts.explanation.find(item), std::string_view::npos) << texts.explanation;
    for (std::string_view text : {texts.allow, texts.dont_allow, texts.reset_title,
                                  texts.reset_message, texts.reset, texts.cancel}) {
      EXPECT_FALSE(text.empty());
    }
  }
}

}  // namespace
}  // namespace dorvi::platform
