#include "updates/task/update_pass.h"

#include "updates/manifest/rollout.h"
#include "updates/manifest/semver.h"
#include "updates/task/update_texts.h"

namespace dorvi::updates::task {

// The actions come from outside (the updater, the dialog, the installer); an exception
// from any of them must neither stop the schedule nor reach the run time's thread, where it
// would end the process. Hence the catch-alls below: each turns a throw into the outcome
// of the step that threw.

PassOutcome UpdatePass::run(const std::function<bool()>& user_is_waiting) {
  std::optional<OfferedUpdate> offered;
  bool checked_ok = false;
  try {
    auto checked = actions_.check();
    if (checked) {
      offered = std::move(*checked);
      checked_ok = true;
    }
  } catch (...) {
  }
  bool for_the_user = false;
  try {
    for_the_user = user_is_waiting && user_is_waiting();
  } catch (...) {
  }
  // A version installed under the app (apt upgrade) is offered first: once the user restarts
  // into it, its own passes take over. Checked at every pass, so a replacement that no file
  // monitor saw is offered too.
  if (offer_restart(for_the_user)) return PassOutcome::RestartOffered;
  if (!checked_ok || !offered) {
    const PassOutcome outcome = checked_ok ? PassOutcome::NoUpdate : PassOutcome::CheckFailed;
    if (for_the_user) tell_user(outcome);
    return outcome;
  }

  // Installing what is on disk already would only replace it with itself; its restart is
  // offered above, or was put off.
  if (installed_already(*offered)) return PassOutcome::OnDiskAlready;

  // A staged release reaches the installs in its share by themselves; anyone may still ask.
  if (!for_the_user && !rolled_out_here(*offered)) return PassOutcome::NotInRollout;

  // Compared byte for byte, as the offered update carries it. A user who asks is asked,
  // whatever they answered before.
  if (!for_the_user && dismissed_ && *dismissed_ == offered->version) {
    return PassOutcome::AlreadyDeclined;
  }

  if (ask(*offered) != Answer::Install) {
    dismissed_ = offered->version;
    return PassOutcome::Declined;
  }

  // A failed download or installation leaves the dismissed version alone, so the user is
  // asked again at the next pass.
  if (!download_and_install(*offered)) return PassOutcome::InstallFailed;

  try {
    actions_.restart();
  } catch (...) {
    // The new version is in place; the restart is the shell's to finish or not. Asking
    // again would only install the same package once more.
  }
  return PassOutcome::Restarting;
}

bool UpdatePass::offer_restart(bool for_the_user) {
  if (!actions_.offer_restart) return false;
  try {
    return actions_.offer_restart(for_the_user ? RestartAsking::UserAsked
                                               : RestartAsking::Automatic);
  } catch (...) {
    return false;  // a question that could not be shown: the update question may follow
  }
}

bool UpdatePass::installed_already(const OfferedUpdate& update) {
  if (!actions_.installed_version) return false;
  try {
    const auto installed_text = actions_.installed_version();
    if (!installed_text) return false;
    const auto installed = parse_semver(*installed_text);
    const auto offered = parse_semver(update.version);
    return installed && offered && compare(*installed, *offered) >= 0;
  } catch (...) {
    return false;
  }
}

bool UpdatePass::rolled_out_here(const OfferedUpdate& update) {
  const int percentage = update.rollout_percentage;
  if (percentage >= kFullRollout) return true;
  // No bucket is drawn for a share of nobody.
  if (percentage <= 0 || !actions_.rollout_bucket) return false;
  try {
    const std::optional<int> bucket = actions_.rollout_bucket();
    return bucket && *bucket >= 0 && *bucket < kRolloutBuckets &&
           bucket_in_rollout(*bucket, percentage);
  } catch (...) {
    return false;  // no bucket: wait for the release to reach everyone
  }
}

Answer UpdatePass::ask(const OfferedUpdate& update) {
  try {
    const DialogTexts texts = strings(actions_.locale ? actions_.locale() : std::string());
    return actions_.ask(
        {texts.title, texts.message(update.version), texts.install_label, texts.later_label});
  } catch (...) {
    return Answer::Later;  // a question that could not be shown or answered
  }
}

void UpdatePass::tell_user(PassOutcome outcome) {
  if (!actions_.tell) return;
  try {
    const CheckAnswerTexts texts =
        check_answer_strings(actions_.locale ? actions_.locale() : std::string());
    actions_.tell({texts.title,
                   outcome == PassOutcome::NoUpdate ? texts.up_to_date(actions_.running_version)
                                                    : texts.check_failed,
                   texts.ok_label});
  } catch (...) {
    // An answer that cannot be shown changes nothing.
  }
}

bool UpdatePass::download_and_install(const OfferedUpdate& update) {
  try {
    auto package = actions_.download(update);
    if (!package) return false;
    return actions_.install(update, *package).has_value();
  } catch (...) {
    return false;
  }
}

}  // namespace dorvi::updates::task
