#include "app/first_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvi::app {
namespace {

using platform::PageLoad;

// One step of a start: a page load of the startup page ("app") or of another page ("site"),
// or the timer that ends the startup page's check ("time").
struct Step {
  std::string what;
  PageLoad stage = PageLoad::Finished;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  bool settled;
  int timers;  // how often the caller is asked to start the check's timer
};

class FirstPageWatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(FirstPageWatchTest, SettlesOnceTheFirstPageIsUp) {
  int settled = 0;
  int timers = 0;
  FirstPageWatch watch([&] { ++settled; });
  for (const Step& step : GetParam().steps) {
    if (step.what == "time") {
      watch.check_time_passed();
    } else if (watch.page_load(step.stage, step.what == "app" ? FirstPageWatch::Page::app_own
                                                              : FirstPageWatch::Page::other)) {
      ++timers;
    }
  }
  EXPECT_EQ(settled, GetParam().settled ? 1 : 0);
  EXPECT_EQ(watch.is_settled(), GetParam().settled);
  EXPECT_EQ(timers, GetParam().timers);
}

const Step kAppStarts{"app", PageLoad::Started};
const Step kAppLoads{"app", PageLoad::Finished};
const Step kSiteStarts{"site", PageLoad::Started};
const Step kSiteLoads{"site", PageLoad::Finished};
const Step kTime{"time"};

INSTANTIATE_TEST_SUITE_P(
    Starts, FirstPageWatchTest,
    ::testing::Values(
        Case{"StartupPageOnlyIsNotEnough", {kAppStarts, kAppLoads}, false, 1},
        Case{"DashboardLoaded", {kAppStarts, kAppLoads, kSiteStarts, kSiteLoads}, true, 1},
        Case{"DashboardStillLoadingWhenTheCheckTimeEnds",
             {kAppStarts, kAppLoads, kSiteStarts, kTime},
             false,
             1},
        Case{"DashboardLoadedAfterTheCheckTime",
             {kAppStarts, kAppLoads, kSiteStarts, kTime, kSiteLoads},
             true,
             1},
        Case{"NoInternetScreenAfterTheCheckTime", {kAppStarts, kAppLoads, kTime}, true, 1},
        // A reload of the startup page neither restarts the timer nor hides that its time
        // has passed.
        Case{"StartupPageReloadedAfterTheCheckTime",
             {kAppStarts, kAppLoads, kTime, kAppStarts, kAppLoads},
             true,
             1},
        Case{"StartupPageReloadedBeforeTheCheckTime",
             {kAppStarts, kAppLoads, kAppStarts, kAppLoads},
             false,
             1},
        // The dashboard failed and the window shows the startup page again.
        Case{"LeavingEndedBackOnTheStartupPage",
             {kAppStarts, kAppLoads, kSiteStarts, kTime, kAppStarts, kAppLoads},
             true,
             1},
        Case{"LoadsAfterSettlingChangeNothing",
             {kAppStarts, kAppLoads, kSiteStarts, kSiteLoads, kSiteStarts, kSiteLoads, kTime},
             true,
             1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dorvi::app
