#include "updates/task/update_texts.h"

namespace dorvi::updates::task {

namespace {

constexpr std::string_view kPlaceholder = "{}";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

}  // namespace

std::string DialogTexts::message(std::string_view version) const {
  // One substitution, so a version text that itself contains "{}" stays as it is.
  const auto at = message_template.find(kPlaceholder);
  if (at == std::string::npos) return message_template;
  std::string out = message_template.substr(0, at);
  out += version;
  out += message_template.substr(at + kPlaceholder.size());
  return out;
}

DialogTexts strings(std::string_view locale) {
  if (locale.size() < 2) return english();
  const std::string language{ascii_lower(locale[0]), ascii_lower(locale[1])};
  if (language == "de") return german();
  if (language == "hu") return hungarian();
  if (language == "tr") return turkish();
  return english();
}

}  // namespace dorvi::updates::task
