// Noticing an installation replaced under the running app, against real files replaced the
// way dpkg replaces them (a new file renamed over the old name), and the update pass's part:
// the restart is offered first, and a version already on disk is never offered for install.
#include "updates/task/replacement_watch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "updates/task/restart_texts.h"
#include "updates/task/update_pass.h"

namespace dorvi::updates::task {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// A bundle whose executable the "running process" was started from; replace() installs a
// new executable and version file as a package manager does.
class InstalledBundle {
 public:
  InstalledBundle() {
    write_file(executable(), "executable of 1.4.0", fs::perms(0755));
    write_file(dir_ / std::string(kBundleVersionName), "1.4.0\n");
    running_ = *identity_of(executable());
    // The running process's image keeps the first executable alive, so its inode number is
    // not given to a file that replaces it.
    fs::create_hard_link(executable(), dir_ / "running-image");
  }

  fs::path bundle() const { return dir_.path(); }
  fs::path executable() const { return dir_ / "dorvi"; }

  // A new file under the executable's name (the old one lives on for the running process),
  // and the new version file; nothing is written for a version of nullopt.
  void replace(const std::optional<std::string>& version_file) {
    const fs::path fresh = dir_ / "dorvi.dpkg-new";
    write_file(fresh, "executable " + version_file.value_or("?"), fs::perms(0755));
    fs::rename(fresh, executable());
    if (version_file) {
      write_file(dir_ / "version.dpkg-new", *version_file);
      fs::rename(dir_ / "version.dpkg-new", dir_ / std::string(kBundleVersionName));
    } else {
      fs::remove(dir_ / std::string(kBundleVersionName));
    }
  }

  ReplacementWatch::Files files() const { return {bundle(), executable(), running_, "1.4.0"}; }

 private:
  TempDir dir_;
  FileIdentity running_;
};

TEST(ReplacementWatch, OffersANewVersionOnceAndAgainOnlyWhenAskedOrNewer) {
  InstalledBundle installed;
  ReplacementWatch watch(installed.files());
  EXPECT_FALSE(watch.poll()) << "nothing replaced yet";

  installed.replace("2.0.0\n");
  auto offer = watch.poll();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "2.0.0");
  EXPECT_FALSE(watch.poll()) << "one question at a time";
  watch.answered(*offer, RestartAnswer::Later);
  EXPECT_FALSE(watch.poll()) << "put off: not asked again by itself";

  auto asked = watch.poll(RestartAsking::UserAsked);
  ASSERT_TRUE(asked) << "the user asking hears it again";
  watch.answered(*asked, RestartAnswer::Later);

  installed.replace("v2.1.0\n");
  offer = watch.poll();
  ASSERT_TRUE(offer) << "a newer version is new news";
  EXPECT_EQ(offer->version, "2.1.0");
  watch.answered(*offer, RestartAnswer::Restart);
}

TEST(ReplacementWatch, TheSameVersionInstalledAgainIsNoReasonToRestart) {
  InstalledBundle installed;
  ReplacementWatch watch(installed.files());
  installed.replace("1.4.0\n");
  EXPECT_FALSE(watch.poll());
  EXPECT_EQ(watch.installed_version(), "1.4.0");
}

TEST(ReplacementWatch, AReplacementWithoutAVersionIsOfferedWithoutOne) {
  InstalledBundle installed;
  ReplacementWatch watch(installed.files());
  for (const std::optional<std::string>& unreadable :
       {std::optional<std::string>(), std::optional<std::string>("not a version\n")}) {
    installed.replace(unreadable);
    auto offer = watch.poll();
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->version);
    watch.answered(*offer, RestartAnswer::Later);
    EXPECT_FALSE(watch.poll()) << "that very file was put off";
    EXPECT_FALSE(watch.installed_version());
  }
}

TEST(ReplacementWatch, StaysSilentWhileTheAppInstallsItsOwnUpdate) {
  InstalledBundle installed;
  ReplacementWatch watch(installed.files());
  watch.own_installation_started();
  installed.replace("2.0.0\n");
  EXPECT_FALSE(watch.poll());
  EXPECT_FALSE(watch.poll(RestartAsking::UserAsked));
  watch.own_installation_failed();  // what is on disk now came from elsewhere after all
  EXPECT_TRUE(watch.poll());
}

TEST(RestartTexts, AskInTheUsersLanguageWithTheVersionUnchanged) {
  const struct {
    const char* locale;
    RestartTexts texts;
  } cases[] = {
      {"en-US",
       {"Update installed", "Dorvi was updated to {}. Restart now?",
        "Dorvi was updated. Restart now?", "Restart", "Later"}},
      {"de-AT",
       {"Update installiert", "Dorvi wurde auf {} aktualisiert. Jetzt neu starten?",
        "Dorvi wurde aktualisiert. Jetzt neu starten?", "Neu starten", "Später"}},
      {"hu",
       {"Frissítés telepítve", "A Dorvi frissült (verzió: {}). Újraindítod most?",
        "A Dorvi frissült. Újraindítod most?", "Újraindítás", "Később"}},
      {"tr_TR.UTF-8",
       {"Güncelleme yüklendi", "Dorvi {} sürümüne güncellendi. Şimdi yeniden başlatılsın mı?",
        "Dorvi güncellendi. Şimdi yeniden başlatılsın mı?", "Yeniden başlat", "Sonra"}},
  };
  for (const auto& c : cases) EXPECT_EQ(restart_strings(c.locale), c.texts) << c.locale;
  const RestartTexts english = restart_strings("C");
  EXPECT_EQ(restart_strings("pt-BR"), english) << "any other language: English";
  EXPECT_EQ(english.message(std::string("1.2.3")), "Dorvi was updated to 1.2.3. Restart now?");
  EXPECT_EQ(english.message(std::string("1.0.0-{}")),
            "Dorvi was updated to 1.0.0-{}. Restart now?");
  EXPECT_EQ(english.message(std::nullopt), "Dorvi was updated. Restart now?");
}

// One pass with scripted actions: what the server offers, what is on disk, whether a
// restart is offered; `events` records what the pass did.
struct PassWorld {
  PassWorld(std::optional<std::string> offered_version, std::optional<std::string> disk,
            bool restart = false, bool throws = false)
      : offered(std::move(offered_version)),
        on_disk(std::move(disk)),
        restart_offered(restart),
        offer_throws(throws) {}

  std::optional<std::string> offered;
  std::optional<std::string> on_disk;
  bool restart_offered = false;
  bool offer_throws = false;
  std::vector<std::string> events;

  UpdateActions actions() {
    UpdateActions a;
    a.check = [this]() -> std::expected<std::optional<OfferedUpdate>, UpdateError> {
      if (!offered) return std::nullopt;
      OfferedUpdate update;
      update.version = *offered;
      return update;
    };
    a.ask = [this](const Question& q) {
      events.push_back("ask " + q.message);
      return Answer::Later;
    };
    a.tell = [this](const Notice& n) { events.push_back("tell " + n.message); };
    a.download = [](const OfferedUpdate&) -> std::expected<std::vector<std::uint8_t>, UpdateError> {
      return std::vector<std::uint8_t>{};
    };
    a.install = [](const OfferedUpdate&,
                   std::span<const std::uint8_t>) -> std::expected<void, std::string> {
      return {};
    };
    a.restart = [] {};
    a.locale = [] { return std::string("en-US"); };
    a.running_version = "1.4.0";
    a.offer_restart = [this](RestartAsking asking) {
      events.push_back(asking == RestartAsking::UserAsked ? "offer restart (asked)"
                                                          : "offer restart");
      if (offer_throws) throw std::runtime_error("no dialog");
      return restart_offered;
    };
    a.installed_version = [this] { return on_disk; };
    return a;
  }
};

TEST(UpdatePassOnDisk, AVersionAlreadyOnDiskIsNeverOfferedForInstall) {
  const struct {
    const char* name;
    std::string offered;
    std::optional<std::string> on_disk;
    PassOutcome outcome;
  } cases[] = {
      {"the same version", "2.1.0", "2.1.0", PassOutcome::OnDiskAlready},
      {"an older one", "2.0.0", "2.1.0", PassOutcome::OnDiskAlready},
      {"a newer one", "2.2.0", "2.1.0", PassOutcome::Declined},
      {"disk unknown", "2.2.0", std::nullopt, PassOutcome::Declined},
  };
  for (const auto& c : cases) {
    PassWorld world(c.offered, c.on_disk);
    UpdatePass pass(world.actions());
    EXPECT_EQ(pass.run(), c.outcome) << c.name;
    const bool asked = world.events.size() == 2 && world.events[1].starts_with("ask ");
    EXPECT_EQ(asked, c.outcome == PassOutcome::Declined) << c.name;
  }
}

TEST(UpdatePassOnDisk, TheRestartIsOfferedFirstAndEndsThePass) {
  PassWorld world("2.2.0", "2.1.0", /*restart=*/true);
  UpdatePass pass(world.actions());
  EXPECT_EQ(pass.run(), PassOutcome::RestartOffered);
  EXPECT_EQ(world.events, std::vector<std::string>{"offer restart"});

  // The user asking (Check for Updates…) is offered the restart instead of "up to date".
  PassWorld asked(std::nullopt, "2.1.0", /*restart=*/true);
  UpdatePass user_pass(asked.actions());
  EXPECT_EQ(user_pass.run([] { return true; }), PassOutcome::RestartOffered);
  EXPECT_EQ(asked.events, std::vector<std::string>{"offer restart (asked)"});

  // A restart offer that fails leaves the pass as it was.
  PassWorld failing("2.2.0", std::nullopt, false, /*throws=*/true);
  UpdatePass failing_pass(failing.actions());
  EXPECT_EQ(failing_pass.run(), PassOutcome::Declined);
  EXPECT_EQ(failing.events.back(),
            "ask Dorvi 2.2.0 is available. Install it now? The app will restart.");
}

}  // namespace
}  // namespace dorvi::updates::task
