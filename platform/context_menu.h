#pragma once

// Which of the web engine's right-click items the window offers. Header-only and portable:
// the backend maps its engine's items to these kinds, and tests check the choice without
// a window. Any thread.

#include <cstddef>
#include <span>
#include <vector>

namespace dorvi::platform {

enum class ContextItem {
  separator,
  open_link,           // navigates this window away, past the app's own link handling
  open_in_new_window,  // link, image, frame, video or audio: the window creates no second window
  download,            // link, image, video or audio "save as" outside the page's downloads
  copy_link,           // the link's address
  copy_image,
  copy_image_address,
  copy_media_address,
  navigation,     // back, forward, stop, reload
  editing,        // cut, copy, paste, paste as plain text, delete, select all, emoji
  input_methods,  // the input method and Unicode submenus
  spelling,       // guesses, "no guesses", ignore, learn, ignore grammar
  formatting,     // the font submenu and bold, italic, underline, outline
  media,          // play, pause, mute, controls, loop, full screen
  inspect,        // the web inspector
  other,          // anything this list does not know
};

// Whether an item of this kind does something useful in this window.
constexpr bool offers(ContextItem kind) {
  switch (kind) {
    case ContextItem::copy_link:
    case ContextItem::copy_image:
    case ContextItem::copy_image_address:
    case ContextItem::copy_media_address:
    case ContextItem::navigation:
    case ContextItem::editing:
    case ContextItem::input_methods:
    case ContextItem::spelling:
    case ContextItem::formatting:
    case ContextItem::media:
      return true;
    case ContextItem::separator:  // decided by its neighbours, see context_menu_keep
    case ContextItem::open_link:
    case ContextItem::open_in_new_window:
    case ContextItem::download:
    case ContextItem::inspect:
    case ContextItem::other:
      return false;
  }
  return false;
}

// The indices of `items` to keep, in order: every item that offers() something, and a
// separator only between two kept items, never first, last or twice in a row.
inline std::vector<std::size_t> context_menu_keep(std::span<const ContextItem> items) {
  std::vector<std::size_t> keep;
  bool separator_pending = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == ContextItem::separator) {
      separator_pending = !keep.empty();
      continue;
    }
    if (!offers(items[i])) continue;
    if (separator_pending) {
      // The index of the last separator before this item.
      std::size_t s = i;
      while (items[s - 1] != ContextItem::separator) --s;
      keep.push_back(s - 1);
      separator_pending = false;
    }
    keep.push_back(i);
  }
  return keep;
}

}  // namespace dorvi::platform
