#pragma once

#include <string_view>

namespace dorvi::downloads {

// Whether a download of `download_url` belongs to the site of the top document on screen,
// `top_document_url`: the same registrable name (the host's last two labels, so the
// service's subdomains count as the service), over http(s) or as a blob of that site.
// Downloads of other sites, data: addresses and anything that does not parse do not, and
// need the user's own action in the window before they may land.
bool from_top_site(std::string_view download_url, std::string_view top_document_url);

}  // namespace dorvi::downloads
