#include "app/replaced_install.h"

#include <future>

#include "platform/free_standing_dialog.h"
#include "platform/user_dirs.h"
#include "updates/install/bundle.h"
#include "updates/install/relaunch.h"
#include "updates/task/restart_texts.h"

namespace dorvi::app {

namespace {

namespace task = updates::task;

// A package manager writes a bundle's files one after another; the question waits until
// the folder has been quiet this long.
constexpr std::chrono::milliseconds kSettle{1500};

}  // namespace

std::shared_ptr<ReplacedInstall> ReplacedInstall::create(shell::AppHandle handle,
                                                         const std::filesystem::path& executable,
                                                         std::vector<std::string> args) {
  auto bundle = updates::install::install_location_for(executable);
  if (!bundle || !updates::install::is_application_bundle(*bundle)) return nullptr;
  // The file this process was started from, even once another file has its name.
  const auto running = task::identity_of("/proc/self/exe");
  if (!running) return nullptr;
  task::ReplacementWatch::Files files{*bundle, executable, *running,
                                      handle.context().package.version};
  return std::make_shared<ReplacedInstall>(std::move(handle), std::move(files), std::move(args));
}

ReplacedInstall::ReplacedInstall(shell::AppHandle handle, task::ReplacementWatch::Files files,
                                 std::vector<std::string> args)
    : handle_(std::move(handle)),
      bundle_(files.bundle),
      executable_(files.executable),
      args_(std::move(args)),
      state_(std::move(files)) {}

void ReplacedInstall::watch() {
  auto on_change = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->offer_from_watch();
  };
  bundle_watch_ = platform::watch_folder(bundle_.string(), std::nullopt, kSettle, on_change);
  // An installation that swaps the whole folder leaves the first watch on the old one.
  parent_watch_ = platform::watch_folder(bundle_.parent_path().string(),
                                         bundle_.filename().string(), kSettle, on_change);
}

void ReplacedInstall::offer_from_watch() {
  // After a swap the folder at the bundle's path is another one: watch that from now on.
  watch();
  const auto offer = state_.poll();
  if (!offer) return;
  ask(*offer, [self = shared_from_this(), offer = *offer](task::RestartAnswer answer) {
    self->state_.answered(offer, answer);
    if (answer == task::RestartAnswer::Restart) self->restart();
  });
}

bool ReplacedInstall::offer_and_wait(task::RestartAsking asking) {
  const auto offer = state_.poll(asking);
  if (!offer) return false;
  auto answer = std::make_shared<std::promise<task::RestartAnswer>>();
  auto future = answer->get_future();
  handle_.run_on_main([self = shared_from_this(), offer = *offer, answer] {
    self->ask(offer, [answer](task::RestartAnswer chosen) { answer->set_value(chosen); });
  });
  task::RestartAnswer chosen = task::RestartAnswer::Later;
  try {
    chosen = future.get();
  } catch (...) {
    // The question went away unanswered (the app quits): Later.
  }
  state_.answered(*offer, chosen);
  if (chosen == task::RestartAnswer::Restart) restart();
  return true;
}

void ReplacedInstall::ask(const task::RestartOffer& offer,
                          std::function<void(task::RestartAnswer)> answered) {
  const task::RestartTexts texts = task::restart_strings(platform::system_locale());
  platform::show_free_standing_dialog(
      {texts.title, texts.message(offer.version), {texts.restart_label, texts.later_label}},
      [answered = std::move(answered)](std::optional<std::size_t> chosen) {
        answered(chosen == std::size_t{0} ? task::RestartAnswer::Restart
                                          : task::RestartAnswer::Later);
      });
}

void ReplacedInstall::restart() {
  // The installed executable starts with this process's arguments once this one has ended
  // its event loop; nothing was installed by this process, so there is nothing to roll back.
  handle_.restart([executable = executable_, args = args_] {
    (void)updates::install::relaunch(executable, args);
  });
}

}  // namespace dorvi::app
