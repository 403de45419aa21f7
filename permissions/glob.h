// Glob patterns for window and webview labels and for the opener's address scopes:
// "*" matches any run of characters (slashes included, also none), "?" exactly one,
// everything else itself. Matching is case-sensitive and covers the whole text.
#pragma once

#include <string>
#include <string_view>

namespace dorvi::permissions {

class Glob {
 public:
  explicit Glob(std::string pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }

 private:
  std::string pattern_;
  bool literal_;  // no wildcard at all: plain comparison
};

}  // namespace dorvi::permissions
