/*
 * Filters the query of a mailto: address against a short list of field names and rebuilds the
 * address from the fields that pass. Kept fields are copied as they were written; decoding serves
 * only the comparison.
 */
#include "plugins/opener/mailto.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "permissions/url.h"

namespace dorvi::plugins::opener {

namespace {
constexpr std::array<std::string_view, 5> kKeptFields = {"to", "cc", "bcc", "subject", "body"};

bool is_mailto(std::string_view url) {
  constexpr std::string_view scheme = "mailto:";
  return url.size() >= scheme.size() && base::ascii_lower(url.substr(0, scheme.size())) == scheme;
}
}  // namespace

// "mailto:a?attach=f&subject=Hi" becomes "mailto:a?subject=Hi".
std::string without_unsafe_mailto_fields(std::string_view url) {
  if (!is_mailto(url)) return std::string(url);
  const auto query_at = url.find('?');
  if (query_at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, query_at));
  std::string_view query = url.substr(query_at + 1);
  // Turns into '&' only once a field is kept, so the first kept one follows '?' and an address
  // that keeps none ends without it.
  char separator = '?';
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view field = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    // The name as a mail client reads it: percent-decoded, in any letter case.
    const std::string name =
        base::ascii_lower(base::percent_decode(field.substr(0, field.find('='))));
    if (std::ranges::find(kKeptFields, name) == kKeptFields.end()) continue;
    out += separator;
    out += field;
    separator = '&';
  }
  return out;
}

}  // namespace dorvi::plugins::opener
