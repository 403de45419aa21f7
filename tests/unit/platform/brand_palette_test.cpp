// The native side's palette against the page folder's own files, whose text stays as it is:
// a colour changed on one side only fails here.
#include "platform/brand_palette.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"

namespace dorvi::platform::brand {
namespace {

TEST(BrandPalette, ThePageFilesWriteTheSameColours) {
  const std::string bg_light(kBackgroundLight), bg_dark(kBackgroundDark), text(kTextLight),
      text_dark(kTextDark), muted(kMutedLight), muted_dark(kMutedDark), gold(kGold);
  const struct {
    const char* file;
    std::string text;
  } cases[] = {
      // The startup page's background, light and dark.
      {"src/index.html", ":root{--bg:" + bg_light + "}"},
      {"src/index.html", "@media (prefers-color-scheme:dark){:root{--bg:" + bg_dark + "}}"},
      // The no-internet screen.
      {"src/offline.js",
       ":root{--bg:" + bg_light + ";--fg:" + text + ";--mut:" + muted + ";--brand:" + gold + "}"},
      {"src/offline.js",
       "{:root{--bg:" + bg_dark + ";--fg:" + text_dark + ";--mut:" + muted_dark + "}}"},
      {"src/offline.js", "background:var(--brand);color:" + std::string(kOnGold) + ";"},
      // The download toast.
      {"src/downloads.js", "var GOLD = '" + gold + "';"},
      {"src/downloads.js", "color:" + bg_light + ";"},
  };
  for (const auto& c : cases) {
    const std::string page = test_support::read_file(std::string(DORVI_SOURCE_DIR) + "/" + c.file);
    EXPECT_NE(page.find(c.text), std::string::npos) << c.file << " lacks " << c.text;
  }
}

}  // namespace
}  // namespace dorvi::platform::brand
