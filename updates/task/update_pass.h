#pragma once

// What one pass of the update checks does: check, maybe ask, maybe download, install and
// restart. When the passes run is the schedule's business (update_schedule.h).
//
// Every step is an injected action, so a pass runs the same against the real updater and
// dialog (the app, app/update_checks.h) and against fakes (tests). One UpdatePass runs every
// pass of a schedule and owns the dismissed version: the version the user last turned down
// in this run of the application. It lives in memory only, so the next start of the
// application asks about that version again.
//
// Every failure is silent: a pass that fails shows nothing and writes nothing, and the
// schedule simply tries again at its next pass.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "updates/protocol/offered_update.h"
#include "updates/task/replacement_watch.h"
#include "updates/update_error.h"

namespace dorvi::updates::task {

enum class Answer { Install, Later };

// The question put to the user, already in the user's language.
struct Question {
  std::string title;
  std::string message;
  std::string install_label;  // the accepting button
  std::string later_label;    // the cancelling button

  bool operator==(const Question&) const = default;
};

using CheckAction = std::function<std::expected<std::optional<OfferedUpdate>, UpdateError>()>;
using DownloadAction =
    std::function<std::expected<std::vector<std::uint8_t>, UpdateError>(const OfferedUpdate&)>;
using InstallAction = std::function<std::expected<void, std::string>(
    const OfferedUpdate&, std::span<const std::uint8_t> verified_package)>;
using AskAction = std::function<Answer(const Question&)>;

// A message with one button, for the answer to a check the user asked for.
struct Notice {
  std::string title;
  std::string message;
  std::string ok_label;

  bool operator==(const Notice&) const = default;
};
using TellAction = std::function<void(const Notice&)>;

struct UpdateActions {
  // Creates a fresh updater and asks the update server: an offered update, no update
  // (nothing) or an error.
  CheckAction check;
  // Downloads the package and verifies its signature; only verified bytes come back.
  DownloadAction download;
  // Replaces the installed application with the verified package.
  InstallAction install;
  // Shows the question and waits for the user's answer. A question that cannot be shown or
  // answered may throw; it counts as Later.
  AskAction ask;
  // Ends this process and starts the installed version.
  std::function<void()> restart;
  // Shows the answer to a check that the user asked for and waits until it is closed; may
  // throw when it cannot be shown.
  TellAction tell;
  // The system locale as a language tag, read anew for every question.
  std::function<std::string()> locale;
  // The version of the running application, for the "up to date" answer.
  std::string running_version;
  // This install's rollout bucket, 0 to 99 (rollout_bucket.h). Asked only when a pass that
  // the user did not ask for is offered a release rolled out to some installs but not all.
  // Unset, none, throwing or out of range: such a release waits for a wider rollout.
  std::function<std::optional<int>()> rollout_bucket;
  // Offers the restart into a version that was installed under the running app (an apt
  // upgrade, another user's install; replacement_watch.h) and waits for the answer, which
  // may restart the app; false when there is nothing to offer and nothing was shown. May
  // throw. Unset: never offered.
  std::function<bool(RestartAsking)> offer_restart;
  // The version of the app installed on disk, when it can be read. Unset or nothing: every
  // offered version is newer than what is installed.
  std::function<std::optional<std::string>()> installed_version;
};

enum class PassOutcome {
  NoUpdate,         // the server offers nothing newer
  CheckFailed,      // no updater, or the check failed
  AlreadyDeclined,  // the offered version is the dismissed one: nothing asked
  NotInRollout,     // not yet rolled out to this install and the user did not ask: nothing asked
  Declined,         // asked; the user chose Later or closed the question
  InstallFailed,    // download, verification or installation failed
  Restarting,       // installed; the restart has been requested
  RestartOffered,   // a newer version was installed under the app: the restart was offered
  OnDiskAlready,    // the offered version (or a newer one) is installed already: nothing asked
};

class UpdatePass {
 public:
  explicit UpdatePass(UpdateActions actions) : actions_(std::move(actions)) {}

  // One pass. Blocking: it waits for the network, for the user's answer and for the file
  // system, so it runs on the blocking pool. Never throws.
  //
  // `user_is_waiting` is asked once the server has answered: true when the user asked for
  // this check (Check for Updates…). Such a pass asks about an offered version even if the
  // user turned it down earlier or the release is not yet rolled out to this install, and
  // tells the user when there is no update or when the check failed; any other pass stays
  // silent.
  PassOutcome run(const std::function<bool()>& user_is_waiting = {});

  const std::optional<std::string>& dismissed_version() const { return dismissed_; }

 private:
  Answer ask(const OfferedUpdate& update);
  bool rolled_out_here(const OfferedUpdate& update);
  void tell_user(PassOutcome outcome);
  bool download_and_install(const OfferedUpdate& update);
  bool offer_restart(bool for_the_user);
  bool installed_already(const OfferedUpdate& update);

  UpdateActions actions_;
  std::optional<std::string> dismissed_;
};

}  // namespace dorvi::updates::task
