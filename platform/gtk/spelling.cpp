/*
 * Puts the dictionary work into a single low-priority idle callback. That callback offers the
 * context the locale's languages, reads back which ones the engine accepted, falls back to English
 * if none were, and only then enables checking.
 */
#include "platform/gtk/spelling.h"

#include <string>
#include <vector>

namespace dorvi::platform::gtk {

namespace {

// The user's languages as dictionary names, most wanted first: "de_DE.UTF-8@euro" gives
// "de_DE"; "C" and "POSIX" name none.
std::vector<std::string> user_languages() {
  std::vector<std::string> out;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) {
    std::string language(*name);
    language = language.substr(0, language.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") continue;
    // GLib lists variants of one locale, so cutting the suffix makes duplicates: "de_DE.UTF-8",
    // "de_DE", "de.UTF-8", "de" end up as "de_DE", "de".
    bool known = false;
    for (const auto& have : out) known = known || have == language;
    if (!known) out.push_back(language);
  }
  return out;
}

void set_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  // WebKit expects a null-terminated array; its pointers borrow from `languages`, which outlives
  // the call.
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

// The engine keeps only the languages it found a dictionary for.
bool has_dictionary(WebKitWebContext* context) {
  const char* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  return loaded && *loaded;
}

gboolean load_dictionaries(gpointer data) {
  auto* context = static_cast<WebKitWebContext*>(data);
  const auto languages = user_languages();
  if (!languages.empty()) set_languages(context, languages);
  // The check must follow the first set_languages, whose result it reads. English replaces the
  // list rather than extending it.
  if (languages.empty() || !has_dictionary(context))
    set_languages(context, {"en_US", "en_GB", "en"});
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  return G_SOURCE_REMOVE;
}

}  // namespace

void turn_on_spell_checking(WebKitWebContext* context) {
  // The extra reference keeps the context alive until the callback runs; removing the source
  // releases it.
  g_idle_add_full(G_PRIORITY_LOW, load_dictionaries, g_object_ref(context), g_object_unref);
}

}  // namespace dorvi::platform::gtk
