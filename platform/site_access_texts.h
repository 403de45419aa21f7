#pragma once

// The texts of the question the app asks before a page of the service may use the camera,
// the microphone, the screen, the location or the clipboard, and of Reset Site
// Permissions…, in the four interface languages. "{product}" stands for the product name,
// "{host}" for the host of the page that asks. Pure data: any thread.

#include <string_view>

#include "base/interface_language.h"

namespace dorvi::platform {

struct SiteAccessTexts {
  // The question's heading (also its window's title), one per kind of request.
  std::string_view camera, microphone, camera_and_microphone, screen, location, clipboard;
  std::string_view explanation;  // under the heading: who asks, and how to undo the answer
  std::string_view allow, dont_allow;
  // Reset Site Permissions…: its confirmation.
  std::string_view reset_title, reset_message, reset, cancel;
};

// The texts for `locale` (a language tag such as "de-DE" or "C"): its first two letters,
// in any case, choose German, Hungarian or Turkish; anything else gives English.
constexpr SiteAccessTexts site_access_texts(std::string_view locale) {
  const base::InterfaceLanguage language = base::interface_language(locale);
  if (language == base::InterfaceLanguage::German) {
    return {"{product} möchte deine Kamera verwenden",
            "{product} möchte dein Mikrofon verwenden",
            "{product} möchte deine Kamera und dein Mikrofon verwenden",
            "{product} möchte deinen Bildschirm teilen",
            "{product} möchte deinen Standort wissen",
            "{product} möchte deine Zwischenablage lesen",
            "Die Seite auf {host} fragt danach. Deine Antwort bleibt gespeichert, bis du im "
            "{product}-Menü „Website-Berechtigungen zurücksetzen…“ wählst.",
            "Erlauben",
            "Nicht erlauben",
            "Website-Berechtigungen zurücksetzen?",
            "{product} fragt wieder, bevor der Dienst deine Kamera, dein Mikrofon, deinen "
            "Bildschirm, deinen Standort oder deine Zwischenablage verwendet. Eine Seite, die "
            "etwas davon gerade verwenden darf, wird neu geladen.",
            "Zurücksetzen",
            "Abbrechen"};
  }
  if (language == base::InterfaceLanguage::Hungarian) {
    return {"A {product} használni szeretné a kamerádat",
            "A {product} használni szeretné a mikrofonodat",
            "A {product} használni szeretné a kamerádat és a mikrofonodat",
            "A {product} meg szeretné osztani a képernyődet",
            "A {product} tudni szeretné, hol vagy",
            "A {product} olvasni szeretné a vágólapodat",
            "A(z) {host} oldal kéri. A válaszodat megjegyezzük, amíg a {product} menüben "
            "nem választod a „Webhelyengedélyek visszaállítása…” pontot.",
            "Engedélyezés",
            "Tiltás",
            "Visszaállítod a webhelyengedélyeket?",
            "A {product} újra rákérdez, mielőtt a szolgáltatás a kamerádat, a mikrofonodat, "
            "a képernyődet, a helyadataidat vagy a vágólapodat használná. Az az oldal, amely "
            "most ezek valamelyikét használhatja, újratöltődik.",
            "Visszaállítás",
            "Mégse"};
  }
  if (language == base::InterfaceLanguage::Turkish) {
    return {"{product} kameranızı kullanmak istiyor",
            "{product} mikrofonunuzu kullanmak istiyor",
            "{product} kameranızı ve mikrofonunuzu kullanmak istiyor",
            "{product} ekranınızı paylaşmak istiyor",
            "{product} konumunuzu öğrenmek istiyor",
            "{product} panonuzu okumak istiyor",
            "{host} üzerindeki sayfa bunu istiyor. Yanıtınız, {product} menüsünde Site "
            "İzinlerini Sıfırla… seçeneğini seçene kadar hatırlanır.",
            "İzin Ver",
            "İzin Verme",
            "Site izinleri sıfırlansın mı?",
            "Hizmet kameranızı, mikrofonunuzu, ekranınızı, konumunuzu veya panonuzu "
            "kullanmadan önce {product} yeniden soracak. Bunlardan birini şu anda kullanabilen "
            "sayfa yeniden yüklenir.",
            "Sıfırla",
            "İptal"};
  }
  return {"{product} wants to use your camera",
          "{product} wants to use your microphone",
          "{product} wants to use your camera and microphone",
          "{product} wants to share your screen",
          "{product} wants to know your location",
          "{product} wants to read your clipboard",
          "The page on {host} asks for it. Your answer is remembered until you choose Reset "
          "Site Permissions… in the {product} menu.",
          "Allow",
          "Don't Allow",
          "Reset site permissions?",
          "{product} will ask again before the service uses your camera, microphone, screen, "
          "location or clipboard. A page that may use one of them now reloads.",
          "Reset",
          "Cancel"};
}

}  // namespace dorvi::platform
