// Whether the installed packages satisfy a .deb's dependencies, judged as dpkg judges them
// (versions compared by the real dpkg), over what the real dpkg-query answers for a throw-away
// database that holds the cases that matter: several architectures, virtual packages,
// packages that are not configured, and the journal of an interrupted dpkg run.

#include "updates/install/deb_dependencies.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace dorvi::updates::install {
namespace {

using namespace testing;

constexpr std::string_view kStatus =
    "Package: libc6\nStatus: install ok installed\nArchitecture: amd64\nMulti-Arch: same\n"
    "Version: 2.36-9\nDescription: C library\n with a continuation line\n\n"
    "Package: libc6\nStatus: install ok installed\nArchitecture: i386\nMulti-Arch: same\n"
    "Version: 2.36-9\n\n"
    "Package: libonly386\nStatus: install ok installed\nArchitecture: i386\nVersion: 1.0\n\n"
    "Package: tool386\nStatus: install ok installed\nArchitecture: i386\nMulti-Arch: foreign\n"
    "Version: 1.0\n\n"
    "Package: python3\nStatus: install ok installed\nArchitecture: amd64\n"
    "Multi-Arch: allowed\nVersion: 3.11.2-1\n\n"
    "Package: perl\nStatus: install ok installed\nArchitecture: amd64\nVersion: 5.36.0-7\n\n"
    "Package: held-data\nStatus: hold ok installed\nArchitecture: all\nVersion: 3\n\n"
    "Package: hunspell-de-de\nStatus: install ok installed\nArchitecture: all\n"
    "Provides: hunspell-dictionary, hunspell-dictionary-de (= 1:2.0)\nVersion: 20161207\n\n"
    "Package: unpacked\nStatus: install ok unpacked\nArchitecture: amd64\nVersion: 1\n\n"
    "Package: removed\nStatus: deinstall ok config-files\nArchitecture: amd64\nVersion: 1\n\n"
    "Package: broken\nStatus: install reinstreq half-installed\nArchitecture: amd64\n"
    "Version: 1\n\n"
    "Package: triggered\nStatus: install ok triggers-pending\nArchitecture: amd64\nVersion: 1\n"
    "Triggers-Pending: /usr/share/test-trigger\n";

// dpkg-query's answer for a database of `status` and, when given, one pending journal entry
// (what an interrupted dpkg run leaves in updates/ until the next run folds it in).
std::vector<DpkgPackage> dpkg_answer(std::string_view status, std::string_view journal = "") {
  TempDir dir;
  const fs::path admin = dir / "admin";
  fs::create_directories(admin / "updates");
  fs::create_directories(admin / "info");
  write_file(admin / "status", std::string(status));
  if (!journal.empty()) write_file(admin / "updates" / "0000", std::string(journal));
  // The test database has no Maintainer or Description fields; dpkg-query warns of each.
  write_file(dir / "dpkg-query",
             "#!/bin/sh\nexec /usr/bin/dpkg-query --admindir=" + q(admin) + " \"$@\" 2>/dev/null\n",
             fs::perms(0755));
  fs::create_directories(dir / "work");
  auto packages = query_dpkg(dir / "dpkg-query", dir / "work");
  EXPECT_TRUE(packages) << packages.error().message;
  return packages ? *packages : std::vector<DpkgPackage>{};
}

bool dpkg_says(std::string_view version, std::string_view relation, std::string_view wanted) {
  return sh("dpkg --compare-versions " + q(std::string(version)) + " " + q(std::string(relation)) +
            " " + q(std::string(wanted))) == 0;
}

TEST(DebDependencies, AreMetAsDpkgWouldJudgeThem) {
  const std::vector<DpkgPackage> installed = dpkg_answer(kStatus);
  struct Case {
    const char* field;
    std::vector<std::string> unmet;
  };
  const Case cases[] = {
      {"", {}},
      {"libc6", {}},
      // Versions, with dpkg's ordering of epochs and revisions.
      {"libc6 (>= 2.34), libc6 (<< 2.37), libc6 (= 2.36-9), libc6 (<= 2.36-9)", {}},
      {"libc6 (>= 2.37)", {"libc6 (>= 2.37)"}},
      {"libc6 (>> 2.36-9)", {"libc6 (>> 2.36-9)"}},
      {"libc6 (>= 1:2.0)", {"libc6 (>= 1:2.0)"}},
      {"libc6 (> 2.36-9), libc6 (< 2.36-9)", {}},  // the old forms include equality
      // Alternatives, missing packages and the order of what is reported.
      {"zzz-missing, libc6, aaa-missing | bbb-missing",
       {"zzz-missing", "aaa-missing | bbb-missing"}},
      {"no-such-package | perl (>= 5.30)", {}},
      // Virtual packages: an unversioned Provides meets only unversioned relations.
      {"hunspell-en-us | hunspell-dictionary", {}},
      {"hunspell-dictionary (>= 1)", {"hunspell-dictionary (>= 1)"}},
      {"hunspell-dictionary-de (>= 1:1.5)", {}},
      {"hunspell-dictionary-de (>> 1:2.0)", {"hunspell-dictionary-de (>> 1:2.0)"}},
      // Only configured packages count; a held one is configured.
      {"unpacked, removed, broken", {"unpacked", "removed", "broken"}},
      {"held-data (>= 3), triggered", {}},
      // Architectures: another one's package only when asked for or declared foreign.
      {"libonly386", {"libonly386"}},
      {"libonly386:i386, tool386, libc6:amd64", {}},
      {"python3:any (>= 3.9)", {}},
      {"perl:any", {"perl:any"}},
      // Continuation lines of the field.
      {"libc6 (>= 2.34),\n glib-networking,\n perl\n (>= 6)", {"glib-networking", "perl (>= 6)"}},
      // What cannot be read is never taken as met.
      {"libc6 (>= ), libc6 (~ 1), (>= 1) libc6, libc6 >= 1, libc6 (>= 1 2), libc6:",
       {"libc6 (>= )", "libc6 (~ 1)", "(>= 1) libc6", "libc6 >= 1", "libc6 (>= 1 2)", "libc6:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(unmet_dependencies(c.field, installed, "amd64", dpkg_says), c.unmet);
  }
  // On an i386 system the i386 packages are the machine's own.
  EXPECT_EQ(unmet_dependencies("libonly386, perl", installed, "i386", dpkg_says),
            std::vector<std::string>{"perl"});
}

// After an interrupted dpkg run the status file still lists a package its journal already
// removed: dpkg counts it as gone, and so must the check.
TEST(DebDependencies, ThePendingJournalOfAnInterruptedRunCounts) {
  const std::string status =
      "Package: perl\nStatus: install ok installed\nArchitecture: amd64\nVersion: 5.36.0-7\n";
  EXPECT_TRUE(unmet_dependencies("perl", dpkg_answer(status), "amd64", dpkg_says).empty());
  const auto after =
      dpkg_answer(status,
                  "Package: perl\nStatus: deinstall ok config-files\nArchitecture: amd64\n"
                  "Version: 5.36.0-7\n");
  EXPECT_EQ(unmet_dependencies("perl", after, "amd64", dpkg_says),
            std::vector<std::string>{"perl"});
}

// One rule for "installed", whatever the user wants of the package: held or not.
TEST(DebDependencies, ConfiguredIsDpkgsStateNotTheWish) {
  const std::pair<const char*, bool> cases[] = {
      {"ii ", true},  {"hi ", true},  {"ri ", true},  {"it ", true},  {"iW ", true},
      {"iU ", false}, {"iF ", false}, {"rc ", false}, {"iHR", false}, {"iiR", false},
      {"un ", false}, {"", false},    {"ii", false},
  };
  for (auto [status, configured] : cases) {
    DpkgPackage package;
    package.status = status;
    EXPECT_EQ(package.configured(), configured) << '"' << status << '"';
  }
}

}  // namespace
}  // namespace dorvi::updates::install
