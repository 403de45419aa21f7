/*
 * Chooses the wording of the restart question by interface language and puts the installed version
 * into it.
 */
#include "updates/task/restart_texts.h"

#include "base/interface_language.h"

namespace dorvi::updates::task {

std::string RestartTexts::message(const std::optional<std::string>& version) const {
  if (!version) return message_without_version;
  // One substitution, so a version text that itself contains "{}" stays as it is.
  const auto at = message_template.find("{}");
  // A template without a placeholder is shown whole, and the version is left out.
  if (at == std::string::npos) return message_template;
  // The 2 skips "{}" itself: with "1.4.0" the English text becomes "Dorvi was updated to 1.4.0.
  // Restart now?"
  return message_template.substr(0, at) + *version + message_template.substr(at + 2);
}

// Each list fills the struct by position, and all five fields are strings, so a swapped pair would
// still compile.
RestartTexts restart_strings(std::string_view locale) {
  switch (base::interface_language(locale)) {
    case base::InterfaceLanguage::German:
      return {"Update installiert", "Dorvi wurde auf {} aktualisiert. Jetzt neu starten?",
              "Dorvi wurde aktualisiert. Jetzt neu starten?", "Neu starten", "Später"};
    case base::InterfaceLanguage::Hungarian:
      return {"Frissítés telepítve", "A Dorvi frissült (verzió: {}). Újraindítod most?",
              "A Dorvi frissült. Újraindítod most?", "Újraindítás", "Később"};
    case base::InterfaceLanguage::Turkish:
      return {"Güncelleme yüklendi", "Dorvi {} sürümüne güncellendi. Şimdi yeniden başlatılsın mı?",
              "Dorvi güncellendi. Şimdi yeniden başlatılsın mı?", "Yeniden başlat", "Sonra"};
    case base::InterfaceLanguage::English:
      break;
  }
  // Standing after the switch, the English texts also give the function a result for a language
  // value that no case names.
  return {"Update installed", "Dorvi was updated to {}. Restart now?",
          "Dorvi was updated. Restart now?", "Restart", "Later"};
}

}  // namespace dorvi::updates::task
