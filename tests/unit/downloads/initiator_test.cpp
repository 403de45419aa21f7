#include "downloads/initiator.h"

#include <gtest/gtest.h>

namespace dorvi::downloads {
namespace {

// The patterns the permission set gives for a service host, as the app builds them.
ServicePages service(const std::string& host) {
  return ServicePages(
      {"dorvi://localhost/*", "https://" + host + "/*", "https://*." + host + "/*"});
}

TEST(DownloadInitiator, OnlyTheServicesOwnFilesOnItsOwnPagesDownloadWithoutAGesture) {
  struct Case {
    const char* host;
    const char* download;
    const char* top;
    bool without_gesture;
  };
  const Case cases[] = {
      // The service host, its subdomains and its blobs, on the service's pages.
      {"dorvi.test", "https://dorvi.test/invoices/7.pdf", "https://dorvi.test/dashboard", true},
      {"dorvi.test", "https://files.dorvi.test/7.pdf", "https://dorvi.test/dashboard", true},
      {"dorvi.test", "https://dorvi.test/7.pdf", "https://app.dorvi.test/", true},
      {"dorvi.test", "blob:https://dorvi.test/0b5c-11", "https://dorvi.test/dashboard", true},
      {"dorvi.test", "HTTPS://User@Dorvi.Test.:443/7.pdf", "https://dorvi.test/dashboard", false},
      {"dorvi.test", "https://dorvi.test/7.pdf", "dorvi://localhost/index.html", true},
      // Another site: its files, its blobs, look-alike hosts, data: addresses.
      {"dorvi.test", "https://elsewhere.test/evil.desktop", "https://dorvi.test/dashboard", false},
      {"dorvi.test", "blob:https://elsewhere.test/0b5c-11", "https://dorvi.test/dashboard", false},
      {"dorvi.test", "https://dorvi.test.elsewhere.test/x", "https://dorvi.test/dashboard", false},
      {"dorvi.test", "https://notdorvi.test/x", "https://dorvi.test/dashboard", false},
      {"dorvi.test", "https://dorvi.test@elsewhere.test/x", "https://dorvi.test/dashboard", false},
      {"dorvi.test", "data:application/x-desktop,xx", "https://dorvi.test/dashboard", false},
      {"dorvi.test", "blob:null/0b5c-11", "https://dorvi.test/dashboard", false},
      // Plain HTTP and other ports are not the service.
      {"dorvi.test", "http://dorvi.test/7.pdf", "https://dorvi.test/dashboard", false},
      {"dorvi.test", "https://dorvi.test:8443/7.pdf", "https://dorvi.test/dashboard", false},
      // A foreign page on top downloads nothing by itself, not even the service's files.
      {"dorvi.test", "https://elsewhere.test/evil.desktop", "https://elsewhere.test/", false},
      {"dorvi.test", "blob:https://elsewhere.test/1", "https://elsewhere.test/", false},
      {"dorvi.test", "https://dorvi.test/7.pdf", "https://elsewhere.test/", false},
      // Two registrants under one two-label suffix are two sites.
      {"shop.co.uk", "https://shop.co.uk/7.pdf", "https://www.shop.co.uk/", true},
      {"shop.co.uk", "https://evil.co.uk/x.desktop", "https://shop.co.uk/", false},
      {"shop.co.uk", "https://shop.co.uk/7.pdf", "https://evil.co.uk/", false},
      // Addresses that share octets are different hosts.
      {"192.0.2.10", "https://192.0.2.10/7.pdf", "https://192.0.2.10/", true},
      {"192.0.2.10", "https://192.0.3.10/x", "https://192.0.2.10/", false},
      {"192.0.2.10", "https://[::1]/x", "https://192.0.2.10/", false},
      {"dorvi.test", "", "https://dorvi.test/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_download_without_gesture(service(c.host), c.download, c.top), c.without_gesture)
        << c.download << " on " << c.top << " for " << c.host;
  }
}

TEST(DownloadInitiator, PatternsThatDoNotCompileWidenNothing) {
  const ServicePages broken({"https://(.*)/*"});
  EXPECT_FALSE(broken.contains("https://elsewhere.test/x"));
}

}  // namespace
}  // namespace dorvi::downloads
