#pragma once

// Which recent navigations of a web view came from the user's own gesture, as the web
// engine judged it for the document that started each one (a click or key press in that
// very document, not in another frame of the page). A navigation that turns into a download
// is looked up here by its address when the download starts. Header-only and portable;
// one web view's list is used on the main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>

namespace dorvi::platform {

class NavigationGestures {
 public:
  // How long a gesture stays good for the download it started: the server may take a while
  // to answer the navigation before the engine turns it into a download.
  static constexpr std::int64_t kLifetimeUs = 60'000'000;
  // Gestures are few (each needs the user's click or key press), but a page that is clicked
  // without end cannot make the list grow.
  static constexpr std::size_t kMaxEntries = 64;

  // The engine asked about a navigation to `uri` at `now_us` (a monotonic clock) that the
  // user's gesture started. Navigations without one are never noted: the lookup would never
  // match them, and a frame that navigates without end would crowd the user's gesture out.
  void note_gesture(std::string uri, std::int64_t now_us) {
    forget_expired(now_us);
    if (entries_.size() == kMaxEntries) entries_.pop_front();
    entries_.push_back({std::move(uri), now_us});
  }

  // Whether a download of `uri` that starts at `now_us` comes from a user's gesture: a
  // navigation to that address with a gesture, not yet used by another download. One
  // gesture admits one download. Unknown addresses count as no gesture.
  bool take_gesture(const std::string& uri, std::int64_t now_us) {
    forget_expired(now_us);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->uri == uri) {
        entries_.erase(std::next(it).base());
        return true;
      }
    }
    return false;
  }

 private:
  struct Entry {
    std::string uri;
    std::int64_t at_us;
  };
  void forget_expired(std::int64_t now_us) {
    while (!entries_.empty() && now_us - entries_.front().at_us > kLifetimeUs) entries_.pop_front();
  }
  std::deque<Entry> entries_;
};

}  // namespace dorvi::platform
