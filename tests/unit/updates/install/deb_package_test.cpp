// Updates of an installation that dpkg made: the control readers, and install_deb with the
// real dpkg and dpkg-deb on packages made here, into a temporary root (dpkg --root), so the
// machine's own package database is never touched.

#include "updates/install/deb_package.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "updates/install/dpkg_database.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;

// The leading blank line is skipped and the blank line after Architecture ends the paragraph, so
// the later "Package: other" must not replace dorvi. Spaces around a value are trimmed, and each
// continuation line loses its leading space and is joined with a newline; the lone dot stays as it
// is.
TEST(DebControl, ReadsTheFirstParagraphWithContinuationLines) {
  auto fields = read_control_paragraph(
      "\nPackage: dorvi\nVersion:  1.2.0~beta.1 \nDescription: short\n long one\n .\n"
      "Architecture: amd64\n\nPackage: other\n");
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)["Package"], "dorvi");
  EXPECT_EQ((*fields)["Version"], "1.2.0~beta.1");
  EXPECT_EQ((*fields)["Description"], "short\nlong one\n.");
  EXPECT_EQ((*fields)["Architecture"], "amd64");
  EXPECT_EQ(fields->size(), 4u);

  // Input without a single field fails, as do a continuation line with no field before it, a line
  // without a colon and a field with an empty name.
  for (const char* bad : {"", "\n\n", " continuation first\n", "no colon here\n", ": empty\n"})
    EXPECT_FALSE(read_control_paragraph(bad)) << bad;
}

// Only the hyphen that starts the pre-release turns into a tilde, because dpkg sorts a tilde
// before the end of the string and so puts 1.2.3~beta.1 below 1.2.3. Later hyphens stay:
// 1.2.3-rc-2 gives 1.2.3~rc-2, and in 1.2.3+build-7 the hyphen belongs to the build metadata. A
// leading v is dropped.
TEST(DebControl, SemanticVersionsBecomeDebianVersionsThatSortAlike) {
  const std::pair<const char*, const char*> cases[] = {{"1.2.3", "1.2.3"},
                                                       {"v1.2.3", "1.2.3"},
                                                       {"1.2.3-beta.1", "1.2.3~beta.1"},
                                                       {"1.2.3-rc-2", "1.2.3~rc-2"},
                                                       {"1.2.3+build-7", "1.2.3+build-7"},
                                                       {"1.2.3-rc.1+b-2", "1.2.3~rc.1+b-2"}};
  for (auto [semver, deb] : cases) EXPECT_EQ(deb_version_for(semver), deb) << semver;
  // dpkg agrees that the pre-release comes first.
  EXPECT_EQ(sh("dpkg --compare-versions 1.2.3~beta.1 lt 1.2.3"), 0);
}

// A temporary dpkg root with this app's package installed in it, and dpkg programs that
// work on that root.
class DebInstall : public ::testing::Test {
 protected:
  // The database directories and an empty status file come first, then the wrappers, then the
  // first installation, which needs both. Each test therefore starts with dorvi 1.0.0 for amd64 in
  // a root of its own.
  void SetUp() override {
    fs::create_directories(root / "var/lib/dpkg/info");
    fs::create_directories(root / "var/lib/dpkg/updates");
    write_file(root / "var/lib/dpkg/status", "");
    // The fixed options go before "$@", so callers pass their own arguments as they would to dpkg.
    // --force-not-root lets an ordinary user install, since dpkg otherwise demands superuser
    // rights.
    write_file(dir / "bin" / "dpkg",
               "#!/bin/sh\nexec /usr/bin/dpkg --root=" + q(root) + " --force-not-root \"$@\"\n",
               fs::perms(0755));
    write_file(dir / "bin" / "dpkg-query",
               "#!/bin/sh\nexec /usr/bin/dpkg-query --root=" + q(root) + " \"$@\"\n",
               fs::perms(0755));
    tools = {.dpkg = dir / "bin" / "dpkg",
             .dpkg_deb = "/usr/bin/dpkg-deb",
             .dpkg_query = dir / "bin" / "dpkg-query"};
    ASSERT_EQ(sh(q(tools.dpkg) + " --install " + q(make_deb("dorvi", "1.0.0", "amd64")) +
                 " >/dev/null 2>&1"),
              0);
    fs::create_directories(work);
  }

  // A package that installs /opt/<name>/version with its version in it.
  fs::path make_deb(const std::string& name, const std::string& version,
                    const std::string& architecture, const std::string& depends = "") {
    // All four arguments go into the directory name, so packages that differ in just their
    // dependencies get separate trees and files. With dependencies the path holds spaces and
    // parentheses, which is why shell commands must pass it through q.
    const fs::path tree = dir / ("tree-" + name + version + architecture + depends);
    write_file(tree / "DEBIAN" / "control",
               "Package: " + name + "\nVersion: " + version + "\nArchitecture: " + architecture +
                   (depends.empty() ? "" : "\nDepends: " + depends) +
                   "\nMaintainer: Test <test@dorvi.test>\nDescription: test package\n test\n");
    write_file(tree / "opt" / name / "version", version);
    const fs::path out = tree.string() + ".deb";
    // --root-owner-group records root as the owner of the packed files, though an ordinary user
    // may build the package.
    EXPECT_EQ(sh("dpkg-deb --root-owner-group --build " + q(tree) + " " + q(out) + " >/dev/null"),
              0);
    return out;
  }

  // What dpkg itself says is installed.
  std::string installed_version() {
    const fs::path scratch = dir / ("query-" + std::to_string(queries++));
    fs::create_directories(scratch);
    auto packages = query_dpkg(tools.dpkg_query, scratch);
    // A failed query and a database without a configured dorvi both end as the same placeholder
    // text, so a test that expects a version fails in either case.
    const DpkgPackage* found = packages ? find_configured(*packages, "dorvi") : nullptr;
    return found ? found->version : "<none>";
  }

  // Returns the exit status and discards the output. The arguments reach the shell as they are, so
  // callers must quote paths themselves.
  int dpkg(const std::string& arguments) {
    return sh(q(tools.dpkg) + " " + arguments + " >/dev/null 2>&1");
  }

  // Members are initialised in declaration order, and root and work are built from dir, so dir has
  // to stay ahead of them.
  TempDir dir;
  fs::path root = dir / "root";
  fs::path work = dir / "work";
  DpkgTools tools;
  int queries = 0;
};

// The announced version is semantic, 1.1.0-beta.2, while the package carries the Debian form
// 1.1.0~beta.2; the two must count as the same version. The database and the unpacked file are
// checked separately.
TEST_F(DebInstall, InstallsANewerPackageAndTheDatabaseNamesIt) {
  ASSERT_EQ(installed_version(), "1.0.0");
  auto installed =
      install_deb(make_deb("dorvi", "1.1.0~beta.2", "amd64"), "1.1.0-beta.2", work, tools);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed_version(), "1.1.0~beta.2");
  EXPECT_EQ(read_file(root / "opt/dorvi/version"), "1.1.0~beta.2");
}

// Each package breaks one rule, so the reported kind and message can be tied to it. A wrong name,
// architecture or announced version is DebNotThisApp; 0.9.0 and an equal 1.0.0 are DebNotNewer, so
// installing the same version again is refused too.
TEST_F(DebInstall, RefusesAnotherPackageArchitectureVersionOrAnOlderOne) {
  struct Case {
    const char* name;
    const char* version;
    const char* architecture;
    const char* announced;
    InstallErrorKind kind;
    const char* error;
  };
  constexpr auto kNotThisApp = InstallErrorKind::DebNotThisApp;
  constexpr auto kNotNewer = InstallErrorKind::DebNotNewer;
  const Case cases[] = {
      {"other", "2.0.0", "amd64", "2.0.0", kNotThisApp, "the update package is other, not dorvi"},
      {"dorvi", "2.0.0", "i386", "2.0.0", kNotThisApp, "is for i386, the installed one for amd64"},
      {"dorvi", "2.0.0", "amd64", "2.0.1", kNotThisApp,
       "holds version 2.0.0, not the announced 2.0.1"},
      {"dorvi", "0.9.0", "amd64", "0.9.0", kNotNewer, "not newer than the installed 1.0.0"},
      {"dorvi", "1.0.0", "amd64", "1.0.0", kNotNewer, "not newer than the installed 1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The expected error text doubles as the directory name, which works because none of the texts
    // contains a slash, and it keeps the working files of the cases apart.
    const fs::path case_work = work / c.error;
    fs::create_directories(case_work);
    auto installed =
        install_deb(make_deb(c.name, c.version, c.architecture), c.announced, case_work, tools);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, c.kind);
    EXPECT_NE(installed.error().message.find(c.error), std::string::npos)
        << installed.error().message;
    EXPECT_EQ(installed_version(), "1.0.0");
    EXPECT_EQ(read_file(root / "opt/dorvi/version"), "1.0.0");
  }
}

// dpkg would unpack such a package over the installed one and then leave it unconfigured.
TEST_F(DebInstall, RefusesAPackageWhoseDependenciesAreMissingAndInstallsOneWhoseAreThere) {
  // With dorvi-lib 1.2 installed, >= 1 is met, >= 2 is not, and dorvi-missing is absent. The
  // message therefore lists two of the three relations, in the order of the Depends field.
  ASSERT_EQ(sh(q(tools.dpkg) + " --install " + q(make_deb("dorvi-lib", "1.2", "amd64")) +
               " >/dev/null 2>&1"),
            0);
  auto refused = install_deb(make_deb("dorvi", "2.0.0", "amd64",
                                      "dorvi-lib (>= 1), dorvi-missing (>= 1), dorvi-lib (>= 2)"),
                             "2.0.0", work, tools);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, InstallErrorKind::DebDependenciesMissing);
  EXPECT_EQ(refused.error().message,
            "the update package needs packages that are not installed: dorvi-missing (>= 1), "
            "dorvi-lib (>= 2)");
  EXPECT_EQ(installed_version(), "1.0.0");
  EXPECT_EQ(read_file(root / "opt/dorvi/version"), "1.0.0");

  fs::create_directories(work / "second");
  auto installed = install_deb(make_deb("dorvi", "2.0.0", "amd64", "dorvi-lib (>= 1.1)"), "2.0.0",
                               work / "second", tools);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed_version(), "2.0.0");
}

// dpkg's journal of an interrupted run removed the dependency; the status file alone still
// lists it. dpkg would unpack and then leave the app unconfigured: refused beforehand.
TEST_F(DebInstall, ADependencyThatDpkgsJournalRemovedIsMissing) {
  ASSERT_EQ(dpkg("--install " + q(make_deb("dorvi-lib", "1.2", "amd64"))), 0);
  // The journal entry is written after the dpkg call above, because a dpkg run that changes the
  // database folds pending entries into the status file.
  write_file(root / "var/lib/dpkg/updates/0000",
             "Package: dorvi-lib\nStatus: deinstall ok config-files\nArchitecture: amd64\n"
             "Version: 1.2\nMaintainer: Test <test@dorvi.test>\nDescription: test package\n");
  auto refused =
      install_deb(make_deb("dorvi", "2.0.0", "amd64", "dorvi-lib (>= 1)"), "2.0.0", work, tools);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, InstallErrorKind::DebDependenciesMissing)
      << refused.error().message;
  EXPECT_EQ(installed_version(), "1.0.0");
}

// `apt-mark hold` keeps apt from upgrading the app; the update the user accepted in the app
// is installed all the same, as `dpkg -i` of it by hand would be.
TEST_F(DebInstall, AHeldInstallationIsUpdatedLikeAnyOther) {
  // The selection changes just the wanted state from install to hold; the package itself stays
  // installed and configured.
  ASSERT_EQ(sh("echo 'dorvi hold' | " + q(tools.dpkg) + " --set-selections"), 0);
  auto installed = install_deb(make_deb("dorvi", "2.0.0", "amd64"), "2.0.0", work, tools);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed_version(), "2.0.0");
}

TEST_F(DebInstall, ADpkgThatCannotRunIsToldApartFromARefusal) {
  tools.dpkg_query = dir / "missing" / "dpkg-query";
  auto missing = install_deb(make_deb("dorvi", "2.0.0", "amd64"), "2.0.0", work, tools);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, InstallErrorKind::DpkgFailed) << missing.error().message;
  // /bin/false starts but exits with 1, whereas the path before could not be started at all. Both
  // give DpkgFailed, so a caller can tell a failing tool from a package that was judged and turned
  // down.
  tools.dpkg_query = "/bin/false";
  fs::create_directories(work / "second");
  auto failing = install_deb(make_deb("dorvi", "2.0.0", "amd64"), "2.0.0", work / "second", tools);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().kind, InstallErrorKind::DpkgFailed);
  EXPECT_EQ(failing.error().message, "dpkg-query failed with status 1");
}

TEST_F(DebInstall, RefusesWhatIsNoDebianPackageOrWhenDpkgHasNoInstallation) {
  write_file(dir / "not-a-deb", "plain text");
  auto garbage = install_deb(dir / "not-a-deb", "2.0.0", work, tools);
  ASSERT_FALSE(garbage);
  EXPECT_NE(garbage.error().message.find("no Debian package"), std::string::npos)
      << garbage.error().message;
  EXPECT_EQ(installed_version(), "1.0.0");

  // Installed by hand, not by dpkg: nothing to update in the database.
  write_file(root / "var/lib/dpkg/status", "");
  // The files under opt/dorvi are still there, but with an empty status file dpkg knows no
  // package, and the update is refused for that reason.
  fs::create_directories(work / "second");
  auto unknown = install_deb(make_deb("dorvi", "2.0.0", "amd64"), "2.0.0", work / "second", tools);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("dpkg has no installed package dorvi"), std::string::npos)
      << unknown.error().message;
}

// The whole second line must be deb; a carriage return before the newline is tolerated and the
// final newline is optional. So debian does not match, nor does deb on the first line, and a
// missing directory gives false.
TEST(DebBundle, TheMarkersSecondLineSaysDeb) {
  TempDir dir;
  const std::pair<const char*, bool> cases[] = {{"id\ndeb\n", true},     {"id\r\ndeb\r\n", true},
                                                {"id\ndeb", true},       {"id\n", false},
                                                {"id\ndebian\n", false}, {"deb\n", false}};
  for (auto [marker, deb] : cases) {
    write_file(dir / ".dorvi-bundle", marker);
    EXPECT_EQ(is_deb_bundle(dir.path()), deb) << marker;
  }
  EXPECT_FALSE(is_deb_bundle(dir / "missing"));
}

}  // namespace
}  // namespace dorvi::updates::install
