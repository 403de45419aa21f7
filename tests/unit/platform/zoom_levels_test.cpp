#include "platform/zoom_levels.h"

#include <gtest/gtest.h>

namespace dorvi::platform {
namespace {

TEST(ZoomLevels, StepThroughTheLevelsAndStopAtTheEnds) {
  struct Case {
    double current, in, out;
  };
  const Case cases[] = {
      {1.0, 1.1, 0.9}, {1.1, 1.25, 1.0}, {0.3, 0.5, 0.3},
      {5.0, 5.0, 4.0}, {1.2, 1.25, 1.1},                          // between two steps
      {0.1, 0.3, 0.3}, {9.0, 5.0, 5.0},  {1.0999999, 1.25, 1.0},  // a level read back with
                                                                  // rounding counts as that level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_DOUBLE_EQ(zoom_in(c.current), c.in);
    EXPECT_DOUBLE_EQ(zoom_out(c.current), c.out);
  }
}

}  // namespace
}  // namespace dorvi::platform
