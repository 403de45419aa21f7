/*
 * Keys move one slot per commit, from after-upcoming to upcoming to committed; starting with K1
 * upcoming, the first commit accepts K1 and K2, the next K2 and K3.
 */
#include "shell/document_keys.h"

#include <sodium.h>

#include <utility>

namespace dorvi::shell {

namespace {
// An empty key never matches, so the committed slot accepts nothing before the first commit.
bool same_key(std::string_view a, std::string_view b) {
  return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

DocumentKeys::DocumentKeys(std::function<std::string()> make_key)
    : make_key_(std::move(make_key)), upcoming_(make_key_()) {}

const std::string& DocumentKeys::after_upcoming() {
  if (after_upcoming_.empty()) after_upcoming_ = make_key_();
  return after_upcoming_;
}

const std::string& DocumentKeys::document_committed() {
  committed_ = std::move(upcoming_);
  // A key already handed out must move up here, or the page holding it would be refused.
  upcoming_ = after_upcoming_.empty() ? make_key_() : std::exchange(after_upcoming_, {});
  dropped_ = false;
  return upcoming_;
}

bool DocumentKeys::accepts(std::string_view key) const {
  // Both comparisons always run, so the time says nothing about which key came close.
  const bool committed = same_key(key, committed_);
  const bool upcoming = same_key(key, upcoming_);
  return committed || upcoming;
}

bool DocumentKeys::first_drop_of_document() {
  if (dropped_) return false;
  dropped_ = true;
  return true;
}

}  // namespace dorvi::shell
