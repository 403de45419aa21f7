/*
 * Checks the record of user gestures that lets a download through: noting a gesture stores an
 * address with a time, and taking it uses it up.
 */
#include "platform/navigation_gestures.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvi::platform {
namespace {

// Times are in microseconds.
constexpr std::int64_t kSecond = 1'000'000;

TEST(NavigationGestures, OneGestureAdmitsOneDownloadOfThatAddress) {
  NavigationGestures g;
  // The user clicks once in a frame that then retries the same address without a gesture
  // (which is never noted).
  g.note_gesture("https://elsewhere.test/evil.desktop", 1 * kSecond);
  // Asking for a different address must not use up the noted gesture, or the next call would fail.
  EXPECT_FALSE(g.take_gesture("https://elsewhere.test/other", 2 * kSecond));
  EXPECT_TRUE(g.take_gesture("https://elsewhere.test/evil.desktop", 2 * kSecond));
  EXPECT_FALSE(g.take_gesture("https://elsewhere.test/evil.desktop", 2 * kSecond))
      << "the retries' downloads are not carried by the one click";
}

TEST(NavigationGestures, UnknownExpiredAndCrowdedOutGesturesCountAsNone) {
  NavigationGestures unknown;
  EXPECT_FALSE(unknown.take_gesture("blob:https://elsewhere.test/1", 0));

  NavigationGestures expired;
  expired.note_gesture("blob:https://elsewhere.test/1", 0);
  // One microsecond past the lifetime is already too late.
  EXPECT_FALSE(
      expired.take_gesture("blob:https://elsewhere.test/1", NavigationGestures::kLifetimeUs + 1));

  NavigationGestures crowded;
  crowded.note_gesture("https://elsewhere.test/clicked.txt", 0);
  // These newer gestures fill the record, so the clicked one, noted first, is pushed out.
  for (std::size_t i = 0; i < NavigationGestures::kMaxEntries; ++i) {
    crowded.note_gesture("https://elsewhere.test/" + std::to_string(i), 1);
  }
  EXPECT_FALSE(crowded.take_gesture("https://elsewhere.test/clicked.txt", 2));
}

}  // namespace
}  // namespace dorvi::platform
