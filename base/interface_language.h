#pragma once

// The language of the app's own interface texts (menus, message windows, the update
// question, the page-stopped screen): the first two letters of the system locale, in any
// case, choose German, Hungarian or Turkish; anything else, "C" and "" among them, gives
// English. Pure: any thread.

#include <string_view>

#include "base/text.h"

namespace dorvi::base {

enum class InterfaceLanguage { English, German, Hungarian, Turkish };

// `locale` as a language tag or locale name: "de-AT", "tr_TR.UTF-8", "C", "".
constexpr InterfaceLanguage interface_language(std::string_view locale) {
  if (locale.size() < 2) return InterfaceLanguage::English;
  const char first = ascii_lower(locale[0]);
  const char second = ascii_lower(locale[1]);
  if (first == 'd' && second == 'e') return InterfaceLanguage::German;
  if (first == 'h' && second == 'u') return InterfaceLanguage::Hungarian;
  if (first == 't' && second == 'r') return InterfaceLanguage::Turkish;
  return InterfaceLanguage::English;
}

}  // namespace dorvi::base
