#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvi::assets {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;

  // The value of the first header named `name` (exact case), or empty.
  std::string_view header(std::string_view name) const;
};

using AssetLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view key)>;

// The origin a window keeps for its whole life, computed from the URL it was created with:
// "null" for data URLs and URLs without a host, else scheme "://" host [":" port].
std::string window_origin(std::string_view creation_url);

// Answers one request under the app scheme. Only the URL is read, so every method gets the
// same answer. Pure function of its inputs: safe on any thread.
Response resolve_app_request(std::string_view url, std::string_view app_origin,
                             std::string_view window_origin, const AssetLookup& lookup);

}  // namespace dorvi::assets
