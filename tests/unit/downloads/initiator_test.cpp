#include "downloads/initiator.h"

#include <gtest/gtest.h>

namespace dorvi::downloads {
namespace {

TEST(DownloadInitiator, OnlyTheTopDocumentsOwnSiteDownloadsWithoutAUserAction) {
  struct Case {
    const char* download;
    const char* top;
    bool own;
  };
  const Case cases[] = {
      {"https://dorvi.test/invoices/7.pdf", "https://dorvi.test/dashboard", true},
      {"https://files.dorvi.test/7.pdf", "https://dorvi.test/dashboard", true},
      {"https://dorvi.test/7.pdf", "https://app.dorvi.test/", true},
      {"blob:https://dorvi.test/0b5c-11", "https://dorvi.test/dashboard", true},
      {"HTTPS://User@Dorvi.Test.:443/7.pdf", "https://dorvi.test/dashboard", true},
      {"https://elsewhere.test/evil.desktop", "https://dorvi.test/dashboard", false},
      {"blob:https://elsewhere.test/0b5c-11", "https://dorvi.test/dashboard", false},
      {"https://dorvi.test.elsewhere.test/x", "https://dorvi.test/dashboard", false},
      {"https://notdorvi.test/x", "https://dorvi.test/dashboard", false},
      {"https://dorvi.test@elsewhere.test/x", "https://dorvi.test/dashboard", false},
      {"data:application/x-desktop,xx", "https://dorvi.test/dashboard", false},
      {"https://dorvi.test/7.pdf", "dorvi://localhost/index.html", false},
      {"", "https://dorvi.test/", false},
      {"https://[::1]/x", "https://dorvi.test/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_top_site(c.download, c.top), c.own) << c.download << " on " << c.top;
  }
}

}  // namespace
}  // namespace dorvi::downloads
