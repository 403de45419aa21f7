#pragma once

// Spell checking in the pages' text fields. Main thread only.

#include <webkit/webkit.h>

namespace dorvi::platform::gtk {

// Turns on the engine's spell checker for `context` in the user's languages (the locale's,
// and those listed in LANGUAGE), with English where none of them has a dictionary. The
// dictionaries load when the main loop is next idle, not on the way to the first window.
void turn_on_spell_checking(WebKitWebContext* context);

}  // namespace dorvi::platform::gtk
