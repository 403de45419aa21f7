#pragma once

// The texts of the screen that takes a page's place when its web process keeps ending, in
// the four interface languages. Pure data: any thread.

#include <string_view>

#include "base/interface_language.h"

namespace dorvi::platform {

struct PageStoppedTexts {
  std::string_view title;
  std::string_view body;
  std::string_view reload;
};

// The texts for `locale` (a language tag such as "de-DE" or "C"): its first two letters,
// in any case, choose German, Hungarian or Turkish; anything else gives English.
constexpr PageStoppedTexts page_stopped_texts(std::string_view locale) {
  const base::InterfaceLanguage language = base::interface_language(locale);
  if (language == base::InterfaceLanguage::German) {
    return {"Die Seite wurde angehalten",
            "Beim Anzeigen dieser Seite ist etwas schiefgelaufen. Lade sie neu, um weiterzumachen.",
            "Seite neu laden"};
  }
  if (language == base::InterfaceLanguage::Hungarian) {
    return {"Az oldal leállt",
            "Hiba történt az oldal megjelenítése közben. Töltsd újra a folytatáshoz.",
            "Oldal újratöltése"};
  }
  if (language == base::InterfaceLanguage::Turkish) {
    return {"Sayfa durdu",
            "Bu sayfa gösterilirken bir sorun oluştu. Devam etmek için sayfayı yeniden yükleyin.",
            "Sayfayı yeniden yükle"};
  }
  return {"This page stopped",
          "Something went wrong while showing this page. Reload it to carry on.", "Reload page"};
}

}  // namespace dorvi::platform
