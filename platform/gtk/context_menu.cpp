/*
 * Trims the web engine's right-click menu in place, down to the items this window offers. Each
 * engine item is first mapped to a portable kind, and context_menu_keep then picks the indices to
 * keep from the list of kinds alone. The engine's items and their kinds sit in parallel lists, so
 * an index chosen there names the same item here. Kept items that open a submenu have it trimmed
 * in the same way, and no state outlives a call.
 */
#include "platform/context_menu.h"

#include <vector>

#include "platform/gtk/window_chrome.h"

namespace dorvi::platform::gtk {

namespace {

ContextItem kind_of(WebKitContextMenuItem* item) {
  // Asked before the stock action, because a separator has no action of its own to match and would
  // end up as `other`, which is dropped wherever it stands.
  if (webkit_context_menu_item_is_separator(item)) return ContextItem::separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return ContextItem::open_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return ContextItem::open_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return ContextItem::download;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return ContextItem::copy_link;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return ContextItem::copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
      return ContextItem::copy_image_address;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
      return ContextItem::copy_media_address;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return ContextItem::navigation;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return ContextItem::editing;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return ContextItem::input_methods;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return ContextItem::spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
      return ContextItem::formatting;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
      return ContextItem::media;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return ContextItem::inspect;
    // Custom items and actions a newer engine may add land here; offers() refuses `other`, so an
    // unknown item disappears until it is given a case above.
    default:
      return ContextItem::other;
  }
}

}  // namespace

void trim_context_menu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<ContextItem> kinds;
  // The items are copied out before anything is removed, since removal changes the very list this
  // loop walks.
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    items.push_back(item);
    kinds.push_back(kind_of(item));
  }
  std::vector<bool> keep(items.size(), false);
  // The choice needs the whole menu, as a separator depends on its neighbours: open_link,
  // separator, copy_link, separator, inspect keeps only index 2, so both separators go too.
  for (std::size_t i : context_menu_keep(kinds)) keep[i] = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!keep[i]) {
      webkit_context_menu_remove(menu, items[i]);
    } else if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(items[i])) {
      // The parent's own kind decides whether a submenu stays; its entries are then judged afresh,
      // with separators counted within that submenu only.
      trim_context_menu(sub);
    }
  }
}

}  // namespace dorvi::platform::gtk
