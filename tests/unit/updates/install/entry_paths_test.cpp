/*
 * Checks the path rules that keep an unpacked bundle below its own directory, using tables and
 * small trees on disk. The two tables work on text alone: one turns an archive entry's name into
 * components without the bundle name, the other judges whether a link's target climbs above the
 * root. The tests on disk cover what text cannot show, namely links that lead through other links
 * and directories that are links themselves.
 */
#include "updates/install/entry_paths.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace dorvi::updates::install {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

struct ComponentsCase {
  const char* entry;
  bool accepted;
  PathComponents expected;
};

class InstallBundleRelativeComponents : public ::testing::TestWithParam<ComponentsCase> {};

TEST_P(InstallBundleRelativeComponents, DropsTheBundleNameAndRefusesEscapes) {
  const auto& c = GetParam();
  auto result = bundle_relative_components(c.entry);
  // Acceptance is asserted first, so the result is not dereferenced when the entry was refused.
  ASSERT_EQ(result.has_value(), c.accepted) << c.entry;
  if (c.accepted) {
    EXPECT_EQ(*result, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallBundleRelativeComponents,
    ::testing::Values(ComponentsCase{"Dorvi/dorvi", true, {"dorvi"}},
                      ComponentsCase{"Dorvi/share/doc/", true, {"share", "doc"}},
                      ComponentsCase{"./Dorvi//share/./x", true, {"share", "x"}},
                      ComponentsCase{"Dorvi", true, {}}, ComponentsCase{"Dorvi/", true, {}},
                      ComponentsCase{"Dorvi/..file", true, {"..file"}},
                      ComponentsCase{"/etc/passwd", false, {}}, ComponentsCase{"//x/y", false, {}},
                      ComponentsCase{"../Dorvi/x", false, {}},
                      ComponentsCase{"Dorvi/../x", false, {}},
                      ComponentsCase{"Dorvi/a/../../x", false, {}},
                      ComponentsCase{"Dorvi/a/..", false, {}}, ComponentsCase{"", false, {}}));

struct LinkTextCase {
  PathComponents link;
  const char* target;
  bool inside;
};

class InstallSymlinkTextStaysInside : public ::testing::TestWithParam<LinkTextCase> {};

TEST_P(InstallSymlinkTextStaysInside, JudgesTheLinkTextRelativeToItsDirectory) {
  const auto& c = GetParam();
  EXPECT_EQ(symlink_text_stays_inside(c.link, c.target), c.inside) << c.target;
}

// Counting starts at the link's directory: the link a/b sits in a, at depth 1, so ../c goes to 0
// and back to 1, while x/../../../y goes 2, 1, 0, -1 and is outside before y is reached.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallSymlinkTextStaysInside,
    ::testing::Values(LinkTextCase{{"lib", "libx.so"}, "libx.so.1", true},
                      LinkTextCase{{"Frameworks", "F", "Current"}, "A", true},
                      LinkTextCase{{"Frameworks", "F", "F"}, "Versions/Current/F", true},
                      LinkTextCase{{"a", "b"}, "../c", true},
                      LinkTextCase{{"a", "b"}, "../..", false}, LinkTextCase{{"top"}, "..", false},
                      LinkTextCase{{"top"}, ".", true},
                      LinkTextCase{{"a", "b"}, "x/../../../y", false},
                      LinkTextCase{{"a"}, "/etc", false}, LinkTextCase{{"a"}, "", false}));

TEST(InstallSymlinkResolvesInside, FollowsLinksOnDiskTheWayTheKernelDoes) {
  TempDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root / "deep" / "er");
  fs::create_symlink(".", root / "self");
  fs::create_symlink("deep/er", root / "down");
  fs::create_symlink("self/../escape", root / "chain");  // reads as inside, resolves outside
  fs::create_symlink("down/../x", root / "fine");        // down/.. is deep, still inside
  fs::create_symlink("loop2", root / "loop1");
  fs::create_symlink("loop1", root / "loop2");
  fs::create_symlink("missing/../../out", root / "dangling");  // "missing" is walked by name

  EXPECT_FALSE(symlink_resolves_inside(root, {"chain"}));
  EXPECT_TRUE(symlink_resolves_inside(root, {"fine"}));
  EXPECT_TRUE(symlink_resolves_inside(root, {"down"}));
  EXPECT_FALSE(symlink_resolves_inside(root, {"loop1"}));
  EXPECT_FALSE(symlink_resolves_inside(root, {"dangling"}));

  // The order in which a directory lists its entries is not fixed, so any of the four bad links
  // may be found first; self, down and fine must not be reported.
  auto found = find_link_leaving_root(root);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(*found == "chain" || *found == "loop1" || *found == "loop2" || *found == "dangling")
      << *found;
}

// A link as the last component is not passed through and gives false, and components that do not
// exist yet are no links either.
TEST(InstallPathPassesThroughSymlink, ChecksEveryDirectoryOnTheWayButNotTheLeaf) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_symlink("real", dir / "link");
  EXPECT_TRUE(path_passes_through_symlink(dir.path(), {"link", "file"}));
  EXPECT_FALSE(path_passes_through_symlink(dir.path(), {"link"}));
  EXPECT_FALSE(path_passes_through_symlink(dir.path(), {"real", "file"}));
  EXPECT_FALSE(path_passes_through_symlink(dir.path(), {"new", "dir", "file"}));
}

}  // namespace
}  // namespace dorvi::updates::install
