/*
 * Checks, against real temporary folders, how a download's file name is cut to a byte limit and
 * how a destination folder is chosen. The tables drive fit_file_name and utf8_prefix directly. The
 * DownloadHook tests go through decide, create the file it named, and then ask again, so the hook
 * has to see the file on disk. Limits count bytes while cuts fall between UTF-8 characters, so
 * results often end a byte or two short of the limit.
 */
#include "downloads/fit_name.h"

#include <gtest/gtest.h>

#include <fstream>

#include "downloads/download_hook.h"
#include "downloads/downloads_folder.h"
#include "tests/support/temp_dir.h"

namespace dorvi::downloads {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A cut is clean when the first byte left out is not a continuation byte (10xxxxxx). The
// starts_with test must come first, because it guarantees that shortened.size() is a valid index
// into original.
bool valid_utf8_prefix_of(const std::string& shortened, const std::string& original) {
  return original.starts_with(shortened) &&
         (shortened.size() == original.size() ||
          (static_cast<unsigned char>(original[shortened.size()]) & 0xC0) != 0x80);
}

TEST(FitFileName, ShortensTheStemToWholeCharactersKeepingSuffixAndExtension) {
  const std::string a_acute = "\xC3\xA1";   // á, two bytes
  const std::string euro = "\xE2\x82\xAC";  // €, three bytes
  struct Case {
    std::string stem, suffix, extension;
    std::size_t max;
    std::string expected;
  };
  // The stem gets what the other parts leave. With " (1)" and ".pdf", 255 - 8 = 247 bytes hold 123
  // two-byte characters, which gives 246 + 8 = 254.
  const Case cases[] = {
      {"report", "", ".pdf", 255, "report.pdf"},                       // fits: unchanged
      {repeat("a", 251), "", ".pdf", 255, repeat("a", 251) + ".pdf"},  // exactly 255
      {repeat("a", 252), "", ".pdf", 255, repeat("a", 251) + ".pdf"},
      {repeat(a_acute, 150), "", ".pdf", 255, repeat(a_acute, 125) + ".pdf"},  // 254 bytes
      {repeat(a_acute, 150), " (1)", ".pdf", 255, repeat(a_acute, 123) + " (1).pdf"},
      {repeat(euro, 100), "", ".txt", 255, repeat(euro, 83) + ".txt"},  // 249 + 4
      {repeat(euro, 100), "", "", 10, repeat(euro, 3)},
      // An "extension" that leaves no room for a stem is no extension: the name is cut.
      {"x", "", "." + repeat("b", 300), 255, "x." + repeat("b", 253)},
      {"x", " (2)", "." + repeat("b", 300), 255, "x." + repeat("b", 249) + " (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem.substr(0, 20) + "|" + c.suffix + "|" + c.extension.substr(0, 20));
    const std::string fitted = fit_file_name(c.stem, c.suffix, c.extension, c.max);
    EXPECT_EQ(fitted, c.expected);
    EXPECT_LE(fitted.size(), c.max);
  }
}

TEST(FitFileName, NeverSplitsACharacter) {
  const std::string mixed = "a\xC3\xA1\xE2\x82\xAC\xF0\x9F\x98\x80z";  // 1+2+3+4+1 bytes
  // Tries each limit from 0 to the full 11 bytes. At 5, for example, "a" and the two-byte
  // character fit in 3 bytes, but the three-byte one would need 6, so the cut stays at 3.
  for (std::size_t max = 0; max <= mixed.size(); ++max) {
    SCOPED_TRACE(max);
    const std::string cut(utf8_prefix(mixed, max));
    EXPECT_LE(cut.size(), max);
    EXPECT_TRUE(valid_utf8_prefix_of(cut, mixed));
  }
}

TEST(DownloadHookNames, AnOverLongServerNameLandsShortenedAndNumbered) {
  TempDir folder;
  DownloadHook hook([&] { return std::optional<fs::path>(folder.path()); });
  const std::string long_name = repeat("\xC3\xA1", 150) + ".pdf";  // 304 bytes

  const auto first = hook.decide("/proposed/" + long_name);
  ASSERT_TRUE(first);
  const std::string first_name = first->destination.filename().string();
  EXPECT_EQ(first_name, repeat("\xC3\xA1", 125) + ".pdf");
  // The file system takes it: the old behaviour failed here with "File name too long".
  std::ofstream(first->destination) << "one";
  ASSERT_TRUE(fs::exists(first->destination));
  hook.finished(first->destination, platform::DownloadEnd::succeeded);

  // The first file is still on disk, so the same name now needs a number. " (1)" takes 4 bytes,
  // which costs the stem two characters: 123 * 2 + 4 + 4 = 254.
  const auto second = hook.decide(long_name);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->destination.filename().string(), repeat("\xC3\xA1", 123) + " (1).pdf");
  std::ofstream(second->destination) << "two";
  EXPECT_TRUE(fs::exists(second->destination));
}

TEST(DownloadHookNames, LeaveTheEnginesTemporarySuffixRoom) {
  TempDir folder;
  // The 11 is the length of ".wkdownload". It lowers the limit to 244 bytes, so the name and that
  // suffix together come to exactly 255.
  DownloadHook hook([&] { return std::optional<fs::path>(folder.path()); }, disk_occupancy, 11);
  const auto decision = hook.decide(repeat("\xC3\xA1", 150) + ".pdf");
  ASSERT_TRUE(decision);
  const std::string name = decision->destination.filename().string();
  EXPECT_EQ(name, repeat("\xC3\xA1", 120) + ".pdf");  // 244 bytes
  // The engine's working file fits beside it.
  std::ofstream(folder.path() / (name + ".wkdownload")) << "partial";
  EXPECT_TRUE(fs::exists(folder.path() / (name + ".wkdownload")));
}

TEST(UsableDownloadsFolder, FallsBackToDownloadsInHomeAndCreatesIt) {
  TempDir home;
  const fs::path configured = home.path() / "Stuff" / "Incoming";
  struct Case {
    std::optional<fs::path> configured, home, expected;
  };
  const Case cases[] = {
      {configured, home.path(), configured},                   // configured, made on demand
      {std::nullopt, home.path(), home.path() / "Downloads"},  // no user-dirs.dirs
      {fs::path(), home.path(), home.path() / "Downloads"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, fs::path("relative"), std::nullopt},
  };
  // The cases share one home, so the third finds the Downloads folder that the second created and
  // must accept it as it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected->string() : "nothing");
    EXPECT_EQ(usable_downloads_folder(c.configured, c.home), c.expected);
    if (c.expected) {
      EXPECT_TRUE(fs::is_directory(*c.expected));
    }
  }
  // A file where the folder should be cannot take downloads.
  std::ofstream(home.path() / "Blocked") << "file";
  // A configured path that is blocked gives nothing, even though Downloads in the same home exists
  // by now and could have been used.
  EXPECT_EQ(usable_downloads_folder(home.path() / "Blocked", home.path()), std::nullopt);
}

}  // namespace
}  // namespace dorvi::downloads
