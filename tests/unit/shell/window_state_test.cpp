/*
 * Checks that a window's size, flags and zoom survive being written as text and saved to a file.
 * Reading is all or nothing: one unusable value gives `nullopt` for the whole state, never a
 * partly filled one. Loading answers a missing file and a refused one in the same way, while a
 * failed save carries a message that tells which step failed.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace dorvi::shell {
namespace {

namespace fs = std::filesystem;
using platform::Size;
using platform::WindowState;
using test_support::TempDir;

// The smallest size that parsing and loading accept here. The limit is inclusive: 960 by 640 reads
// back, while a width of 959 or a height of 639 is refused.
constexpr Size kMinimum{960, 640};

TEST(WindowState, WrittenStatesReadBackTheSame) {
  // Holds both ends of the size range, 960 by 640 and 32767 by 32767; 32768 is refused further
  // down. A zoom such as 0.67 has no exact binary form, so its text must still read back as an
  // equal value.
  const WindowState states[] = {
      {{1400, 900}, false, false, 1.0},
      {{960, 640}, true, false, 1.25},
      {{2800, 1800}, false, true, 0.67},
      {{32767, 32767}, true, true, 5.0},
  };
  for (const WindowState& state : states) {
    SCOPED_TRACE(format_window_state(state));
    EXPECT_EQ(parse_window_state(format_window_state(state), kMinimum), state);
  }
  EXPECT_EQ(format_window_state({{1100, 700}, true, false, 1.1}),
            "[window]\nwidth=1100\nheight=700\nmaximized=true\nfullscreen=false\nzoom=1.1\n");
}

TEST(WindowState, AnythingUnusableGivesNothing) {
  const std::string good = "[window]\nwidth=1200\nheight=800\nmaximized=false\nfullscreen=false\n";
  // `good` has no zoom line and reads as 1.0, so zoom may be absent, unlike the height. A zoom
  // that is present but empty is refused below.
  EXPECT_EQ(parse_window_state(good, kMinimum), (WindowState{{1200, 800}, false, false, 1.0}));
  EXPECT_EQ(
      parse_window_state("# made by hand\n\n[other]\nx=1\n" + good + "extra=ignored\n", kMinimum),
      (WindowState{{1200, 800}, false, false, 1.0}));
  // From the third text on, each is `good` with a single change, so a failure points at one rule.
  // `12e2` would be 1200, a valid width, if exponents were read. `nan` compares false with both
  // ends of a range, so a check that only looks for too small or too large would let it through.
  const char* bad[] = {
      "",
      "garbage",
      "width=1200\nheight=800\nmaximized=false\nfullscreen=false\n",  // no section
      "[window]\nwidth=1200\nmaximized=false\nfullscreen=false\n",    // no height
      "[window]\nwidth=959\nheight=800\nmaximized=false\nfullscreen=false\n",
      "[window]\nwidth=1200\nheight=639\nmaximized=false\nfullscreen=false\n",
      "[window]\nwidth=32768\nheight=800\nmaximized=false\nfullscreen=false\n",
      "[window]\nwidth=-5\nheight=800\nmaximized=false\nfullscreen=false\n",
      "[window]\nwidth=12e2\nheight=800\nmaximized=false\nfullscreen=false\n",
      "[window]\nwidth=1200\nheight=800\nmaximized=yes\nfullscreen=false\n",
      "[window]\nwidth=1200\nheight=800\nmaximized=false\nfullscreen=false\nzoom=0.1\n",
      "[window]\nwidth=1200\nheight=800\nmaximized=false\nfullscreen=false\nzoom=nan\n",
      "[window]\nwidth=1200\nheight=800\nmaximized=false\nfullscreen=false\nzoom=\n",
      "[window]\nwidth=1200\nheight=800\nmaximized=false\nfullscreen=false\nno equals sign\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_window_state(text, kMinimum), std::nullopt);
  }
}

TEST(WindowState, SavedAtomicallyIntoAFolderItMakes) {
  TempDir state_home;
  const fs::path file = window_state_file(state_home.path(), "test.dorvi.desktop", "main");
  EXPECT_EQ(file, state_home.path() / "test.dorvi.desktop" / "main-window.ini");
  EXPECT_EQ(load_window_state(file, kMinimum), std::nullopt);  // first start

  const WindowState first{{1100, 700}, false, false, 1.1};
  ASSERT_TRUE(save_window_state(file, first));
  EXPECT_EQ(load_window_state(file, kMinimum), first);
  const WindowState second{{1300, 760}, true, false, 1.0};
  // This save meets an existing file, so it covers replacing, where the first one covered creating
  // the folder and the file.
  ASSERT_TRUE(save_window_state(file, second));
  EXPECT_EQ(load_window_state(file, kMinimum), second);
  // Only the file itself is left: no temporary file beside it.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);

  // A file far too large to be ours is not read.
  std::ofstream(file) << std::string(10000, 'x');
  EXPECT_EQ(load_window_state(file, kMinimum), std::nullopt);
}

TEST(WindowState, AFailedSaveSaysWhyAndKeepsTheOldFile) {
  TempDir state_home;
  // Something that is not a folder where the app's state folder should be.
  std::ofstream(state_home.path() / "id") << "a file";
  const auto saved = save_window_state(window_state_file(state_home.path(), "id", "main"),
                                       {{1100, 700}, false, false, 1.0});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("cannot create the state folder"), std::string::npos);

  // A state file that cannot be replaced (a folder in its place) stays as it is.
  const fs::path file = window_state_file(state_home.path(), "other", "main");
  // This also creates the parent folder, so the save gets past the step that failed above and
  // reaches the replacement. A file cannot be renamed over a folder, and the `occupied` entry
  // keeps the folder from being removed as an empty one.
  fs::create_directories(file / "occupied");
  const auto replaced = save_window_state(file, {{1100, 700}, false, false, 1.0});
  ASSERT_FALSE(replaced);
  EXPECT_NE(replaced.error().find("cannot replace the state file"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(file / "occupied"));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    (void)entry;
    ++entries;
  }
  // The one entry is the folder named `main-window.ini` itself.
  EXPECT_EQ(entries, 1u);  // the temporary file is gone again
}

}  // namespace
}  // namespace dorvi::shell
