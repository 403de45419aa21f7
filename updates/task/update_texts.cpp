/*
 * Picks the wording of the update dialogs for a locale and puts a version into it. strings() and
 * check_answer_strings() both let interface_language() reduce the locale to a language and return
 * a fresh set of texts by value. The templates in those sets still hold a placeholder; message()
 * and up_to_date() replace it through fill_in() once the caller has the version.
 */
#include "updates/task/update_texts.h"

#include "base/interface_language.h"
#include "base/text.h"

namespace dorvi::updates::task {

namespace {

constexpr std::string_view kPlaceholder = "{}";

// The four initializers follow the member order of DialogTexts: title, message template, accepting
// label, cancelling label. All are strings, so a swapped pair would still compile.
DialogTexts english() {
  return {"Update available", "Dorvi {} is available. Install it now? The app will restart.",
          "Install", "Later"};
}

DialogTexts german() {
  return {"Update verfügbar",
          "Dorvi {} ist verfügbar. Jetzt installieren? Die App startet danach neu.", "Installieren",
          "Später"};
}

DialogTexts hungarian() {
  return {"Frissítés érhető el",
          "A Dorvi {} elérhető. Telepíted most? Az alkalmazás ezután újraindul.", "Telepítés",
          "Később"};
}

DialogTexts turkish() {
  return {"Güncelleme mevcut",
          "Dorvi {} kullanıma hazır. Şimdi yüklensin mi? Uygulama yeniden başlayacak.", "Yükle",
          "Sonra"};
}

using Language = base::InterfaceLanguage;
using base::interface_language;

// One substitution, so a version text that itself contains "{}" stays as it is.
std::string fill_in(const std::string& text, std::string_view value) {
  // Only the first placeholder counts: for "Dorvi {} is available." and "1.2" the search gives 6,
  // so the result is "Dorvi " + "1.2" + " is available." A template without a placeholder comes
  // back unchanged.
  const auto at = text.find(kPlaceholder);
  if (at == std::string::npos) return text;
  std::string out = text.substr(0, at);
  out += value;
  out += text.substr(at + kPlaceholder.size());
  return out;
}

}  // namespace

std::string CheckAnswerTexts::up_to_date(std::string_view running_version) const {
  return fill_in(up_to_date_template, running_version);
}

CheckAnswerTexts check_answer_strings(std::string_view locale) {
  switch (interface_language(locale)) {
    case Language::German:
      return {"Nach Updates suchen", "Dorvi ist auf dem neuesten Stand (Version {}).",
              "Dorvi konnte nicht nach Updates suchen. Prüfe deine Verbindung und versuche es "
              "später noch einmal.",
              "OK"};
    case Language::Hungarian:
      return {"Frissítések keresése", "A Dorvi naprakész (verzió: {}).",
              "A Dorvi nem tudott frissítéseket keresni. Ellenőrizd az internetkapcsolatot, és "
              "próbáld újra később.",
              "OK"};
    case Language::Turkish:
      return {"Güncellemeleri denetle", "Dorvi güncel (sürüm {}).",
              "Dorvi güncellemeleri denetleyemedi. Bağlantınızı kontrol edip daha sonra tekrar "
              "deneyin.",
              "Tamam"};
    // English leaves the switch and uses the return below it, so the function ends in a return
    // whatever value the language has.
    case Language::English:
      break;
  }
  return {"Check for Updates", "Dorvi is up to date (version {}).",
          "Dorvi could not check for updates. Check your connection and try again later.", "OK"};
}

std::string DialogTexts::message(std::string_view version) const {
  return fill_in(message_template, version);
}

DialogTexts strings(std::string_view locale) {
  switch (interface_language(locale)) {
    case Language::German:
      return german();
    case Language::Hungarian:
      return hungarian();
    case Language::Turkish:
      return turkish();
    case Language::English:
      break;
  }
  return english();
}

}  // namespace dorvi::updates::task
