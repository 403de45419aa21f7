#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "permissions/url_pattern.h"

namespace dorvi::downloads {

// The pages that are the service itself: the app's own pages and the service's hosts, as
// the permission set names them for the page bridge (for example "dorvi://localhost/*",
// "https://dorvi.example/*", "https://*.dorvi.example/*"). Hosts are judged by the URL
// parser the permission check uses, so "a.co.uk" is never "b.co.uk" and two addresses
// that share octets are two hosts. Any thread once built.
class ServicePages {
 public:
  // Patterns that do not compile are left out: they could only widen the rule.
  explicit ServicePages(const std::vector<std::string>& patterns);

  // Whether `url` is such a page, or a blob: made by one (judged by the origin inside it).
  // data: addresses and anything that does not parse are not.
  bool contains(std::string_view url) const;

 private:
  std::vector<permissions::UrlPattern> patterns_;
};

// Whether a download of `download_url`, while `top_document_url` is the top document on
// screen, may start without the user's own gesture: only the service's own files on the
// service's own pages. Every other page, and every frame of another site, needs a gesture
// in the document that starts the download.
bool may_download_without_gesture(const ServicePages& service, std::string_view download_url,
                                  std::string_view top_document_url);

}  // namespace dorvi::downloads
