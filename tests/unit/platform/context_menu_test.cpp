#include "platform/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace dorvi::platform {
namespace {

using K = ContextItem;

std::vector<K> kept(const std::vector<K>& items) {
  std::vector<K> out;
  for (std::size_t i : context_menu_keep(items)) out.push_back(items[i]);
  return out;
}

TEST(ContextMenu, OffersOnlyWhatWorksInThisWindow) {
  struct Case {
    const char* where;
    std::vector<K> engine;
    std::vector<K> shown;
  };
  const Case cases[] = {
      // A link: opening it here or in a window that never appears, and saving it outside
      // the page's own downloads, are gone; copying its address stays.
      {"link", {K::open_link, K::open_in_new_window, K::download, K::copy_link}, {K::copy_link}},
      {"image",
       {K::open_in_new_window, K::download, K::copy_image, K::copy_image_address},
       {K::copy_image, K::copy_image_address}},
      {"page",
       {K::navigation, K::navigation, K::navigation, K::separator, K::inspect},
       {K::navigation, K::navigation, K::navigation}},
      {"misspelt word in a text field",
       {K::spelling, K::spelling, K::separator, K::spelling, K::spelling, K::separator, K::editing,
        K::editing, K::editing, K::editing, K::separator, K::editing, K::separator,
        K::input_methods, K::input_methods},
       {K::spelling, K::spelling, K::separator, K::spelling, K::spelling, K::separator, K::editing,
        K::editing, K::editing, K::editing, K::separator, K::editing, K::separator,
        K::input_methods, K::input_methods}},
      {"video",
       {K::open_in_new_window, K::download, K::copy_media_address, K::separator, K::media,
        K::media},
       {K::copy_media_address, K::separator, K::media, K::media}},
      {"unknown items", {K::other, K::separator, K::editing}, {K::editing}},
      {"the inspector alone", {K::inspect}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(kept(c.engine), c.shown);
  }
}

TEST(ContextMenu, SeparatorsOnlyBetweenKeptItems) {
  // Dropping a group must not leave a separator first, last or doubled.
  EXPECT_EQ(kept({K::separator, K::editing, K::separator, K::separator, K::editing, K::separator}),
            (std::vector<K>{K::editing, K::separator, K::editing}));
  EXPECT_EQ(kept({K::copy_link, K::separator, K::open_in_new_window, K::separator, K::editing}),
            (std::vector<K>{K::copy_link, K::separator, K::editing}));
  EXPECT_EQ(kept({K::open_link, K::separator, K::editing}), (std::vector<K>{K::editing}));
  // The kept separator is the one right before the next kept item.
  const std::vector<K> items{K::copy_link, K::separator, K::download, K::separator, K::editing};
  EXPECT_EQ(context_menu_keep(items), (std::vector<std::size_t>{0, 3, 4}));
}

}  // namespace
}  // namespace dorvi::platform
