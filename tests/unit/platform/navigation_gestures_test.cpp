#include "platform/navigation_gestures.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvi::platform {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(NavigationGestures, OneGestureAdmitsOneDownloadOfThatAddress) {
  NavigationGestures g;
  // A frame retries without a gesture; the user clicks once in it.
  g.note("https://elsewhere.test/evil.desktop", false, 0);
  g.note("https://elsewhere.test/evil.desktop", true, 1 * kSecond);
  g.note("https://elsewhere.test/evil.desktop", false, 2 * kSecond);
  EXPECT_FALSE(g.take_gesture("https://elsewhere.test/other", 2 * kSecond));
  EXPECT_TRUE(g.take_gesture("https://elsewhere.test/evil.desktop", 2 * kSecond));
  EXPECT_FALSE(g.take_gesture("https://elsewhere.test/evil.desktop", 2 * kSecond))
      << "the retries' downloads are not carried by the one click";
}

TEST(NavigationGestures, UnknownExpiredAndCrowdedOutGesturesCountAsNone) {
  NavigationGestures unknown;
  EXPECT_FALSE(unknown.take_gesture("blob:https://elsewhere.test/1", 0));

  NavigationGestures expired;
  expired.note("blob:https://elsewhere.test/1", true, 0);
  EXPECT_FALSE(
      expired.take_gesture("blob:https://elsewhere.test/1", NavigationGestures::kLifetimeUs + 1));

  NavigationGestures crowded;
  crowded.note("https://elsewhere.test/clicked.txt", true, 0);
  for (std::size_t i = 0; i < NavigationGestures::kMaxEntries; ++i) {
    crowded.note("https://elsewhere.test/" + std::to_string(i), false, 1);
  }
  EXPECT_FALSE(crowded.take_gesture("https://elsewhere.test/clicked.txt", 2));
}

}  // namespace
}  // namespace dorvi::platform
