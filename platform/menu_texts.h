/*
 * Turns a locale into one complete set of interface strings, then puts a name or number into a
 * string that has a slot for it. The lookup maps the locale to a language and returns a struct of
 * views into string literals, so the result stays valid after the locale's buffer is gone. Each
 * language is a positional list, tied to the struct only by the order of its fields. Filling a
 * slot is a separate step that builds an owned string, and the table itself stays unchanged.
 */
#pragma once

// The texts of the window's own interface (the menu bar, About, the find bar and the
// standard buttons of message windows) in the four interface languages. "{}" stands for
// the product name. Pure data: any thread.

#include <string>
#include <string_view>

#include "base/interface_language.h"

namespace dorvi::platform {

// Field order is part of the contract: the four lists below fill these 38 fields by position. All
// have the same type, so a swapped pair still compiles, and a list that is one text short leaves
// `no` empty. A new field needs a text at the same place in every list.
struct MenuTexts {
  // Menu titles; "_" marks the letter that opens the menu with Alt.
  std::string_view file, edit, view, window, help;
  // The permission question in site_access_texts.h quotes the `reset_site_permissions` label word
  // for word in each language, so the two must change together.
  std::string_view about, check_for_updates, reset_site_permissions, hide, quit;
  std::string_view close_window;
  std::string_view undo, redo, cut, copy, paste, select_all;
  std::string_view back, forward;
  std::string_view zoom_in, zoom_out, actual_size, reload, find, toggle_full_screen;
  std::string_view minimize, maximize;
  std::string_view product_help;
  // Find bar.
  std::string_view find_previous, find_next, find_close, no_matches, one_match;
  // The singular has its own field because languages differ here: English changes "match" to
  // "matches", while German keeps "Treffer" for both.
  std::string_view matches;  // "{}" is the count; also "{}+" when there are more than shown
  // Standard buttons of message windows.
  std::string_view ok, cancel, yes, no;
};

// The texts for `locale` (a language tag such as "de-DE" or "C"): its first two letters,
// in any case, choose German, Hungarian or Turkish; anything else gives English.
constexpr MenuTexts menu_texts(std::string_view locale) {
  const base::InterfaceLanguage language = base::interface_language(locale);
  if (language == base::InterfaceLanguage::German) {
    // The slot sits where the grammar wants it, as in "Über {}" but "{} beenden", so callers can't
    // build these labels by appending the name.
    return {"_Datei",
            "_Bearbeiten",
            "_Ansicht",
            "_Fenster",
            "_Hilfe",
            "Über {}",
            "Nach Updates suchen…",
            "Website-Berechtigungen zurücksetzen…",
            "{} ausblenden",
            "{} beenden",
            "Fenster schließen",
            "Rückgängig",
            "Wiederholen",
            "Ausschneiden",
            "Kopieren",
            "Einfügen",
            "Alles auswählen",
            "Zurück",
            "Vorwärts",
            "Vergrößern",
            "Verkleinern",
            "Originalgröße",
            "Neu laden",
            "Suchen…",
            "Vollbild ein/aus",
            "Minimieren",
            "Maximieren",
            "{}-Hilfe",
            "Vorheriger Treffer (Umschalt+Eingabe)",
            "Nächster Treffer (Eingabe)",
            "Schließen (Esc)",
            "Keine Treffer",
            "1 Treffer",
            "{} Treffer",
            "OK",
            "Abbrechen",
            "Ja",
            "Nein"};
  }
  if (language == base::InterfaceLanguage::Hungarian) {
    // The second title marks its "z" because "S" already opens "_Súgó"; the letters within one
    // menu bar have to differ. The text for `quit` has no slot, so filling it in returns it as it
    // is.
    return {"_Fájl",
            "S_zerkesztés",
            "_Nézet",
            "_Ablak",
            "_Súgó",
            "{} névjegye",
            "Frissítések keresése…",
            "Webhelyengedélyek visszaállítása…",
            "{} elrejtése",
            "Kilépés",
            "Ablak bezárása",
            "Visszavonás",
            "Újra",
            "Kivágás",
            "Másolás",
            "Beillesztés",
            "Az összes kijelölése",
            "Vissza",
            "Előre",
            "Nagyítás",
            "Kicsinyítés",
            "Eredeti méret",
            "Újratöltés",
            "Keresés…",
            "Teljes képernyő be/ki",
            "Minimalizálás",
            "Maximalizálás",
            "{} súgó",
            "Előző találat (Shift+Enter)",
            "Következő találat (Enter)",
            "Bezárás (Escape)",
            "Nincs találat",
            "1 találat",
            "{} találat",
            "OK",
            "Mégse",
            "Igen",
            "Nem"};
  }
  if (language == base::InterfaceLanguage::Turkish) {
    // "Dü_zen" marks "z" because "_Dosya" already takes "D".
    return {"_Dosya",
            "Dü_zen",
            "_Görünüm",
            "_Pencere",
            "_Yardım",
            "{} Hakkında",
            "Güncellemeleri Denetle…",
            "Site İzinlerini Sıfırla…",
            "{} Uygulamasını Gizle",
            "{} Uygulamasından Çık",
            "Pencereyi Kapat",
            "Geri Al",
            "Yinele",
            "Kes",
            "Kopyala",
            "Yapıştır",
            "Tümünü Seç",
            "Geri",
            "İleri",
            "Yakınlaştır",
            "Uzaklaştır",
            "Gerçek Boyut",
            "Yeniden Yükle",
            "Bul…",
            "Tam Ekranı Aç/Kapat",
            "Simge Durumuna Küçült",
            "Büyüt",
            "{} Yardım",
            "Önceki eşleşme (Shift+Enter)",
            "Sonraki eşleşme (Enter)",
            "Kapat (Escape)",
            "Eşleşme yok",
            "1 eşleşme",
            "{} eşleşme",
            "Tamam",
            "İptal",
            "Evet",
            "Hayır"};
  }
  // Reached without a test, so a language added to the enum shows English until it gets a branch
  // above.
  return {"_File",
          "_Edit",
          "_View",
          "_Window",
          "_Help",
          "About {}",
          "Check for Updates…",
          "Reset Site Permissions…",
          "Hide {}",
          "Quit {}",
          "Close Window",
          "Undo",
          "Redo",
          "Cut",
          "Copy",
          "Paste",
          "Select All",
          "Back",
          "Forward",
          "Zoom In",
          "Zoom Out",
          "Actual Size",
          "Reload",
          "Find…",
          "Toggle Full Screen",
          "Minimize",
          "Maximize",
          "{} Help",
          "Previous match (Shift+Enter)",
          "Next match (Enter)",
          "Close (Escape)",
          "No matches",
          "1 match",
          "{} matches",
          "OK",
          "Cancel",
          "Yes",
          "No"};
}

// `text` with its first "{}" replaced by `value`.
inline std::string fill_in(std::string_view text, std::string_view value) {
  // A byte offset, not a character count: in "Über {}" it is 6, as "Ü" takes two bytes in UTF-8.
  const auto at = text.find("{}");
  // Without this exit, `at + 2` would wrap round to 1 and "Yes" would come out as "Yes", the
  // value, then "es".
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, at));
  out += value;
  // With "About {}" and "Dorvi", `at` is 6 and the tail starts at 8, the text's end, where
  // `substr` gives an empty view rather than throwing. The value is not searched again, so a "{}"
  // inside it stays.
  out += text.substr(at + 2);
  return out;
}

}  // namespace dorvi::platform
