/*
 * Checks the update dialog's texts in each of four languages, and that the version is put into the
 * message as given. Every row of the parameterized test passes its locale to strings() and
 * compares the title, the message built for 2.1.0 and both button labels. The separate test uses
 * one English locale to try unusual version strings.
 */
#include "updates/task/update_texts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace dorvi::updates::task {
namespace {

// The message is stored in full with 2.1.0 already in it, so the comparison covers the wording on
// both sides of the version.
struct LocaleCase {
  std::string locale;
  std::string title;
  std::string message_for_2_1_0;
  std::string install_label;
  std::string later_label;
};

const std::string kEnglishTitle = "Update available";
const std::string kEnglishMessage =
    "Dorvi 2.1.0 is available. Install it now? The app will restart.";
const std::string kGermanTitle = "Update verfügbar";
const std::string kGermanMessage =
    "Dorvi 2.1.0 ist verfügbar. Jetzt installieren? Die App startet danach neu.";

class UpdateTextsByLocale : public testing::TestWithParam<LocaleCase> {};

// One locale per language; which locale gives which language is base::interface_language's
// rule, tested with it.
TEST_P(UpdateTextsByLocale, GivesEachLanguagesTexts) {
  const LocaleCase& c = GetParam();
  const DialogTexts texts = strings(c.locale);
  EXPECT_EQ(texts.title, c.title);
  EXPECT_EQ(texts.message("2.1.0"), c.message_for_2_1_0);
  EXPECT_EQ(texts.install_label, c.install_label);
  EXPECT_EQ(texts.later_label, c.later_label);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, UpdateTextsByLocale,
    testing::Values(
        LocaleCase{"de-AT", kGermanTitle, kGermanMessage, "Installieren", "Später"},
        LocaleCase{"hu", "Frissítés érhető el",
                   "A Dorvi 2.1.0 elérhető. Telepíted most? Az alkalmazás ezután újraindul.",
                   "Telepítés", "Később"},
        LocaleCase{"tr-TR", "Güncelleme mevcut",
                   "Dorvi 2.1.0 kullanıma hazır. Şimdi yüklensin mi? Uygulama yeniden başlayacak.",
                   "Yükle", "Sonra"},
        LocaleCase{"en-GB", kEnglishTitle, kEnglishMessage, "Install", "Later"}),
    [](const testing::TestParamInfo<LocaleCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique. The index ensures the latter: de-AT in first place becomes n0_de_AT.
      std::string name = "n" + std::to_string(info.index) + "_";
      for (char c : info.param.locale)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(UpdateTexts, MessageCarriesTheVersionUnchanged) {
  const DialogTexts texts = strings("en-US");
  EXPECT_EQ(texts.message("2.1.0-beta.1+build.7"),
            "Dorvi 2.1.0-beta.1+build.7 is available. Install it now? The app will restart.");
  // Inserted once, never read as a pattern itself.
  EXPECT_EQ(texts.message("{}"), "Dorvi {} is available. Install it now? The app will restart.");
  // An empty version is not special: the spaces on both sides of it remain, hence two in a row.
  EXPECT_EQ(texts.message(""), "Dorvi  is available. Install it now? The app will restart.");
}

}  // namespace
}  // namespace dorvi::updates::task
