/*
 * Pins how a download gets its destination and which script tells the page about it. decide keeps
 * the last component of the proposed path, looks for a name that is neither on disk nor reserved
 * by a running download, reserves it, and returns the destination with a start script. finished
 * takes that destination when the download ends, gives a failed download's name back, and returns
 * a done or fail script. Disk and reservations together keep two downloads from sharing a file.
 */
#include "downloads/download_hook.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dorvi::downloads {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

void touch(const fs::path& path) { std::ofstream(path) << "existing"; }

// The "&&" makes the script do nothing on a page that has not defined __dorviDownload. The name is
// inserted without escaping, so this helper fits only names free of quotes and backslashes.
std::string start_script(const std::string& shown_name) {
  return "window.__dorviDownload&&window.__dorviDownload.start(\"" + shown_name + "\",null)";
}

class DownloadHookTest : public ::testing::Test {
 protected:
  // Declared before hook, so it is built first and destroyed last; the hook's function reads the
  // folder through this.
  TempDir downloads;
  DownloadHook hook{[this] { return std::optional<fs::path>(downloads.path()); }};
};

TEST_F(DownloadHookTest, PicksTheFirstFreeNumberedName) {
  struct Case {
    std::vector<std::string> present;
    std::string proposed;
    std::string chosen;
  };
  // The number goes before the last dot: "archive.tar.gz" becomes "archive.tar (1).gz", and
  // ".env", whose stem is empty, becomes " (1).env". A number already in the proposal is plain
  // text: "archive (1).tar.gz" is free and used as it is. Proposals without a last component, such
  // as "/" and "/tmp/..", start from "download".
  const Case cases[] = {
      {{}, "/proposed/report.pdf", "report.pdf"},
      {{"report.pdf", "report (1).pdf"}, "report.pdf", "report (2).pdf"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
      {{"archive.tar.gz"}, "archive (1).tar.gz", "archive (1).tar.gz"},
      {{"README"}, "README", "README (1)"},
      {{".env"}, ".env", " (1).env"},
      {{"notes."}, "notes.", "notes (1)."},
      {{}, "", "download"},
      {{"download"}, "/", "download (1)"},
      {{"download", "download (1)"}, "/tmp/..", "download (2)"},
      {{}, "/somewhere/else/entirely/invoice.pdf", "invoice.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposed);
    TempDir folder;
    // Each row has its own folder and hook, so neither files nor reservations of an earlier row
    // can shift the numbers.
    DownloadHook fresh([&] { return std::optional<fs::path>(folder.path()); });
    for (const std::string& name : c.present) touch(folder.path() / name);

    const std::optional<Decision> decision = fresh.decide(c.proposed);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->destination, folder.path() / c.chosen);
    EXPECT_EQ(decision->script, start_script(c.chosen));
  }
}

TEST_F(DownloadHookTest, NoDownloadsFolderDeniesSilently) {
  // An unset folder and an empty path must both deny: an empty path joined with a name would be
  // relative to the working directory.
  for (const std::optional<fs::path>& folder :
       {std::optional<fs::path>(), std::optional<fs::path>(fs::path())}) {
    DownloadHook without([&] { return folder; });
    EXPECT_FALSE(without.decide("/tmp/report.pdf"));
  }
}

// The link's target does not exist, so a check that follows links would report the name as free.
TEST_F(DownloadHookTest, DanglingSymbolicLinkCountsAsTaken) {
  // A download written through the link would land wherever it points.
  fs::create_symlink(downloads.path() / "missing-target", downloads.path() / "report.pdf");
  const auto decision = hook.decide("report.pdf");
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->destination, downloads.path() / "report (1).pdf");
}

TEST_F(DownloadHookTest, AnEntryOfAnyKindCountsAsTaken) {
  fs::create_directory(downloads.path() / "report.pdf");
  EXPECT_EQ(hook.decide("report.pdf")->destination, downloads.path() / "report (1).pdf");
}

TEST_F(DownloadHookTest, OverlappingDownloadsOfOneNameGetDistinctDestinations) {
  // The engine writes to a temporary file until a download completes, so the first
  // destination is still absent from disk when the second download is decided.
  const auto first = hook.decide("invoice.pdf");
  const auto second = hook.decide("invoice.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->destination, downloads.path() / "invoice.pdf");
  EXPECT_EQ(second->destination, downloads.path() / "invoice (1).pdf");
  EXPECT_EQ(second->script, start_script("invoice (1).pdf"));

  // Both complete, in reverse order; neither file replaces the other.
  std::ofstream(second->destination) << "second";
  // Finishing the second download first shows that the reservations do not depend on the order of
  // completion.
  hook.finished(second->destination, platform::DownloadEnd::succeeded);
  std::ofstream(first->destination) << "first";
  hook.finished(first->destination, platform::DownloadEnd::succeeded);
  EXPECT_EQ(read_file(downloads.path() / "invoice.pdf"), "first");
  EXPECT_EQ(read_file(downloads.path() / "invoice (1).pdf"), "second");

  // Completed files keep their names taken through the disk.
  EXPECT_EQ(hook.decide("invoice.pdf")->destination, downloads.path() / "invoice (2).pdf");
}

TEST_F(DownloadHookTest, AFailedDownloadReleasesItsName) {
  const auto first = hook.decide("invoice.pdf");
  ASSERT_TRUE(first);
  EXPECT_TRUE(hook.is_reserved(first->destination));
  hook.finished(first->destination, platform::DownloadEnd::failed);
  EXPECT_FALSE(hook.is_reserved(first->destination));
  // Nothing was written to disk, so only a leftover reservation could make the name taken and turn
  // the answer into "invoice (1).pdf".
  EXPECT_EQ(hook.decide("invoice.pdf")->destination, downloads.path() / "invoice.pdf");
}

TEST_F(DownloadHookTest, UnreadableMetadataEndsTheSearchButNeverHandsOutAHeldName) {
  int probes = 0;
  // The second argument replaces the look at the disk. It answers unknown for every path, so a
  // search that counted unknown as taken would find no name at all.
  DownloadHook unsure([&] { return std::optional<fs::path>(downloads.path()); },
                      [&](const fs::path&) {
                        ++probes;
                        return Occupancy::unknown;
                      });
  EXPECT_EQ(unsure.decide("a.txt")->destination, downloads.path() / "a.txt");
  // The first unknown ends the search, hence a single probe.
  EXPECT_EQ(probes, 1);
  // The held name is skipped without asking the disk; the next one is unknown and used.
  EXPECT_EQ(unsure.decide("a.txt")->destination, downloads.path() / "a (1).txt");
}

TEST_F(DownloadHookTest, FinishedReportsNameAndPathOfTheEvent) {
  const fs::path saved = downloads.path() / "say \"hi\".pdf";
  // Escaped twice: the C++ literal yields a backslash before each inner quote, which is what the
  // script's string needs to keep the quote as part of the name.
  const std::string escaped_path = "\"" + downloads.path().string() + "/say \\\"hi\\\".pdf\"";
  // decide never gave this path out, so finished must also cope with a destination that holds no
  // reservation.
  EXPECT_EQ(hook.finished(saved, platform::DownloadEnd::succeeded),
            "window.__dorviDownload&&window.__dorviDownload.done(\"say \\\"hi\\\".pdf\"," +
                escaped_path + ")");
  EXPECT_EQ(hook.finished(saved, platform::DownloadEnd::failed),
            "window.__dorviDownload&&window.__dorviDownload.fail(\"say \\\"hi\\\".pdf\"," +
                escaped_path + ")");
  // Without a path the script gets the name "download" and a bare null, not a quoted string.
  EXPECT_EQ(hook.finished(std::nullopt, platform::DownloadEnd::succeeded),
            "window.__dorviDownload&&window.__dorviDownload.done(\"download\",null)");
  EXPECT_EQ(hook.finished(std::nullopt, platform::DownloadEnd::failed),
            "window.__dorviDownload&&window.__dorviDownload.fail(\"download\",null)");
  // "/" is a path without a last component: the name falls back to "download", but the path is
  // still reported.
  EXPECT_EQ(hook.finished(fs::path("/"), platform::DownloadEnd::failed),
            "window.__dorviDownload&&window.__dorviDownload.fail(\"download\",\"/\")");
}

}  // namespace
}  // namespace dorvi::downloads
