#include "updates/task/update_flow.h"

#include "updates/task/update_texts.h"

namespace dorvi::updates::task {

// The actions come from outside (the updater, the dialog, the installer); an exception
// from any of them must neither stop the task nor reach the run time's thread, where it
// would end the process. Hence the catch-alls below: each turns a throw into the outcome
// of the step that threw.

PassOutcome UpdateFlow::check_for_update() {
  std::optional<OfferedUpdate> offered;
  try {
    auto checked = actions_.check();
    if (!checked) return PassOutcome::CheckFailed;
    offered = std::move(*checked);
  } catch (...) {
    return PassOutcome::CheckFailed;
  }
  if (!offered) return PassOutcome::NoUpdate;

  // Compared byte for byte, as the offered update carries it.
  if (dismissed_ && *dismissed_ == offered->version) return PassOutcome::AlreadyDeclined;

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

Answer UpdateFlow::ask(const OfferedUpdate& update) {
  try {
    const DialogTexts texts = strings(actions_.locale ? actions_.locale() : std::string());
    return actions_.ask(
        {texts.title, texts.message(update.version), texts.install_label, texts.later_label});
  } catch (...) {
    return Answer::Later;  // a question that could not be shown or answered
  }
}

bool UpdateFlow::download_and_install(const OfferedUpdate& update) {
  try {
    auto package = actions_.download(update);
    if (!package) return false;
    return actions_.install(update, *package).has_value();
  } catch (...) {
    return false;
  }
}

}  // namespace dorvi::updates::task
