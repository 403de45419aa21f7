/*
 * Tells whether a download may start without a gesture by matching URLs against patterns parsed
 * once, in the constructor. The download and the top document must both match, so an empty list
 * allows nothing.
 */
#include "downloads/initiator.h"

#include "base/text.h"

namespace dorvi::downloads {

ServicePages::ServicePages(const std::vector<std::string>& patterns) {
  for (const std::string& text : patterns) {
    if (auto pattern = permissions::UrlPattern::parse(text))
      patterns_.push_back(std::move(*pattern));
  }
}

bool ServicePages::contains(std::string_view url) const {
  // A blob: address belongs to the origin that made it, written after the scheme.
  if (base::ascii_lower(url.substr(0, 5)) == "blob:") url.remove_prefix(5);
  // With the five-byte prefix gone, a blob's inner address is parsed and matched like an ordinary
  // URL.
  const auto parsed = permissions::parse_url(url);
  if (!parsed) return false;
  for (const auto& pattern : patterns_) {
    if (pattern.test(*parsed)) return true;
  }
  return false;
}

bool may_download_without_gesture(const ServicePages& service, std::string_view download_url,
                                  std::string_view top_document_url) {
  return service.contains(top_document_url) && service.contains(download_url);
}

}  // namespace dorvi::downloads
