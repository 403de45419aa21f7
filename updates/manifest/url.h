#pragma once

// Absolute URLs, parsed and serialized by libcurl's URL parser so that what the updater
// validates is exactly what its HTTP client will request.

#include <expected>
#include <string>
#include <string_view>

#include "updates/update_error.h"

namespace dorvi::updates {

struct Url {
  std::string text;    // serialized form
  std::string scheme;  // lower case

  bool operator==(const Url&) const = default;
};

// Parses an absolute URL with any scheme. Errors have kind Url and the parser's message.
std::expected<Url, UpdateError> parse_absolute_url(std::string_view text);

}  // namespace dorvi::updates
