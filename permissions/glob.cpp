#include "permissions/glob.h"

namespace dorvi::permissions {

Glob::Glob(std::string pattern)
    : pattern_(std::move(pattern)), literal_(pattern_.find_first_of("*?") == std::string::npos) {}

bool Glob::matches(std::string_view text) const {
  if (literal_) return text == pattern_;
  // Linear-time wildcard matching: on a mismatch, let the most recent star absorb one more
  // character and retry from there.
  const std::string_view p = pattern_;
  std::size_t pi = 0, ti = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (ti < text.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == text[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      star_text = ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++star_text;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace dorvi::permissions
