#pragma once

// The texts of the window that says why the app cannot show its pages where the system
// refuses the user namespaces the web engine's sandbox is made of, in the four interface
// languages. Pure data: any thread.

#include <string_view>

#include "base/interface_language.h"

namespace dorvi::platform {

struct SandboxRefusedTexts {
  std::string_view title;
  std::string_view body;
  std::string_view quit;
};

// The texts for `locale` (a language tag such as "de-DE" or "C"): its first two letters,
// in any case, choose German, Hungarian or Turkish; anything else gives English.
constexpr SandboxRefusedTexts sandbox_refused_texts(std::string_view locale) {
  const base::InterfaceLanguage language = base::interface_language(locale);
  if (language == base::InterfaceLanguage::German) {
    return {"Dorvi kann seine Seiten hier nicht anzeigen",
            "Dorvi zeigt Webseiten in einer abgeschotteten Umgebung (Sandbox) an, und dieses "
            "System erlaubt die Benutzer-Namensräume nicht, die sie braucht. Unter Ubuntu 24.04 "
            "oder neuer installiere Dorvi aus seinem .deb-Paket: Es erlaubt sie für Dorvi allein. "
            "Auf anderen Systemen bitte deine Administration, unprivilegierte "
            "Benutzer-Namensräume zu erlauben.",
            "Beenden"};
  }
  if (language == base::InterfaceLanguage::Hungarian) {
    return {"A Dorvi itt nem tudja megjeleníteni az oldalait",
            "A Dorvi elzárt környezetben (sandbox) jeleníti meg a weboldalakat, ez a rendszer "
            "azonban nem engedélyezi az ehhez szükséges felhasználói névtereket. Ubuntu 24.04 "
            "vagy újabb rendszeren telepítsd a Dorvit a .deb csomagjából: az csak a Dorvi "
            "számára engedélyezi őket. Más rendszereken kérd meg a rendszergazdát, hogy "
            "engedélyezze a nem privilegizált felhasználói névtereket.",
            "Kilépés"};
  }
  if (language == base::InterfaceLanguage::Turkish) {
    return {"Dorvi sayfalarını burada gösteremiyor",
            "Dorvi web sayfalarını yalıtılmış bir ortamda (sandbox) gösterir ve bu sistem, bu "
            "ortamın ihtiyaç duyduğu kullanıcı ad alanlarına izin vermiyor. Ubuntu 24.04 veya "
            "sonrasında Dorvi'yi .deb paketinden kurun: bu paket yalnızca Dorvi için bunlara izin "
            "verir. Diğer sistemlerde yöneticinizden ayrıcalıksız kullanıcı ad alanlarına izin "
            "vermesini isteyin.",
            "Çık"};
  }
  return {"Dorvi can't show its pages here",
          "Dorvi shows web pages in a sandbox, and this system does not allow the user "
          "namespaces that the sandbox needs. On Ubuntu 24.04 or later, install Dorvi from its "
          ".deb package: it allows them for Dorvi alone. On other systems, ask your "
          "administrator to allow unprivileged user namespaces.",
          "Quit"};
}

}  // namespace dorvi::platform
