// The app's update checks: the schedule's actions with the real pieces (the updater from the
// configuration, the question as a free-standing native dialog on the main thread, the
// installer and the shell's restart), started on the shell's blocking pool.
#include "app/update_checks.h"

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/replaced_install.h"
#include "platform/free_standing_dialog.h"
#include "platform/proxy_resolver.h"
#include "platform/user_dirs.h"
#include "shell/runtime.h"
#include "updates/install/install_package.h"
#include "updates/install/relaunch.h"
#include "updates/install/startup_check.h"
#include "updates/protocol/updater.h"
#include "updates/task/rollout_bucket.h"
#include "updates/task/update_schedule.h"

namespace dorvi::app {

namespace {

namespace task = updates::task;

// Written once on the main thread before the update checks start; only read afterwards.
std::optional<std::filesystem::path>& running_executable() {
  static std::optional<std::filesystem::path> path;
  return path;
}
std::vector<std::string>& running_arguments() {
  static std::vector<std::string> args;
  return args;
}

// The desktop's proxy for one updater request: the first of the desktop's choices that
// libcurl can use. Runs on the blocking pool with the request.
std::optional<updates::ProxyChoice> desktop_proxy(std::string_view url) {
  const auto proxies = platform::desktop_proxies_for(std::string(url));
  if (!proxies) return std::nullopt;
  for (const std::string& proxy : *proxies) {
    if (proxy == "direct://") return updates::ProxyChoice{std::nullopt};
    // GIO's "socks://" is version 5 where it can be.
    if (proxy.starts_with("socks://")) return updates::ProxyChoice{"socks5://" + proxy.substr(8)};
    for (std::string_view scheme :
         {"http://", "https://", "socks4://", "socks4a://", "socks5://"}) {
      if (proxy.starts_with(scheme)) return updates::ProxyChoice{proxy};
    }
  }
  return std::nullopt;  // nothing usable: the environment decides
}

task::CheckAction check_with(shell::AppHandle handle) {
  return [handle]() -> std::expected<std::optional<updates::OfferedUpdate>, updates::UpdateError> {
    const auto& context = handle.context();
    const auto section = context.config.plugins.find("updater");
    const nlohmann::json config =
        section == context.config.plugins.end() ? nlohmann::json() : *section;
    updates::UpdaterOptions options;
    options.executable_path = running_executable();
    options.desktop_proxy = desktop_proxy;
    // A fresh updater for every pass, so each check starts from the configuration.
    auto updater = updates::Updater::create(config, context.package.version, std::move(options));
    if (!updater) return std::unexpected(updater.error());
    return updater->check();
  };
}

std::expected<std::vector<std::uint8_t>, updates::UpdateError> download(
    const updates::OfferedUpdate& update) {
  // No progress is shown, so both callbacks do nothing.
  return updates::download_and_verify(
      update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
}

// What the restart needs of the installation: where the previous bundle was kept, so that a
// new version that does not start can be replaced by it again. Written by the install action
// and read by the restart action, one after the other on the same blocking-pool job.
struct KeptPrevious {
  std::filesystem::path install_location;
  std::filesystem::path previous;
};
std::optional<KeptPrevious>& kept_previous() {
  static std::optional<KeptPrevious> kept;
  return kept;
}

std::expected<void, std::string> install(const updates::OfferedUpdate& update,
                                         std::span<const std::uint8_t> verified_package) {
  auto installed = updates::install::install_package(
      {std::as_bytes(verified_package), update.signature, update.version}, update.install_location,
      updates::install::PreviousBundle::keep);
  if (!installed) return std::unexpected(installed.error().message);
  kept_previous().reset();
  if (installed->previous)
    kept_previous() = KeptPrevious{update.install_location, *installed->previous};
  return {};
}

// The installation, during which the watch for a replaced installation stays silent: this
// process replaces its own bundle and restarts by itself.
task::InstallAction install_with(std::shared_ptr<ReplacedInstall> replaced) {
  return [replaced](const updates::OfferedUpdate& update,
                    std::span<const std::uint8_t> verified_package) {
    if (replaced) replaced->state().own_installation_started();
    auto installed = install(update, verified_package);
    if (!installed && replaced) replaced->state().own_installation_failed();
    return installed;
  };
}

// Shows the question on the main thread and waits for the answer. Runs on the blocking
// pool. When the dialog goes away unanswered, the promise is dropped and get() throws,
// which the pass counts as Later.
task::AskAction ask_with(shell::AppHandle handle) {
  return [handle](const task::Question& question) {
    auto answer = std::make_shared<std::promise<task::Answer>>();
    auto future = answer->get_future();
    platform::FreeStandingDialog dialog{
        question.title, question.message, {question.install_label, question.later_label}};
    handle.run_on_main([dialog = std::move(dialog), answer]() mutable {
      platform::show_free_standing_dialog(dialog, [answer = std::move(answer)](
                                                      std::optional<std::size_t> chosen) {
        answer->set_value(chosen == std::size_t{0} ? task::Answer::Install : task::Answer::Later);
      });
    });
    return future.get();
  };
}

// Shows the answer to a check the user asked for and waits until it is closed. Runs on
// the blocking pool, like the question.
task::TellAction tell_with(shell::AppHandle handle) {
  return [handle](const task::Notice& notice) {
    auto closed = std::make_shared<std::promise<void>>();
    auto future = closed->get_future();
    platform::FreeStandingDialog dialog{notice.title, notice.message, {notice.ok_label}};
    handle.run_on_main([dialog = std::move(dialog), closed]() mutable {
      platform::show_free_standing_dialog(
          dialog,
          [closed = std::move(closed)](std::optional<std::size_t>) { closed->set_value(); });
    });
    future.get();
  };
}

std::function<void()> restart_with(shell::AppHandle handle) {
  return [handle] {
    const std::optional<std::filesystem::path> executable = running_executable();
    // The new version starts with this process's own arguments. This process, its windows
    // closed, waits until the new one reports its main window; if it does not, the previous
    // bundle goes back in place and starts instead. Runs on the main thread after the loop.
    handle.restart([executable, args = running_arguments(), kept = kept_previous()] {
      if (!executable) return;
      if (kept) {
        updates::install::SystemFileOps files;
        (void)updates::install::confirm_or_roll_back(files, *executable, args,
                                                     kept->install_location, kept->previous);
      } else {
        (void)updates::install::relaunch(*executable, args);
      }
    });
  };
}

// This install's rollout bucket, read (or drawn and kept) at the first pass that needs it and
// then held for the run, so a bucket that cannot be kept does not change from pass to pass.
// Runs on the blocking pool; passes never overlap, the mutex only makes that plain.
std::function<std::optional<int>()> rollout_bucket_of(const std::string& identifier) {
  struct Held {
    std::mutex mutex;
    std::optional<int> bucket;
  };
  auto held = std::make_shared<Held>();
  const std::filesystem::path file = std::filesystem::path(platform::state_directory()) /
                                     identifier / task::kRolloutBucketFileName;
  return [held, file] {
    std::lock_guard lock(held->mutex);
    if (!held->bucket) held->bucket = task::load_or_draw_rollout_bucket(file);
    return held->bucket;
  };
}

}  // namespace

void remember_running_executable() {
  if (auto path = updates::install::running_executable_path()) running_executable() = *path;
  running_arguments() = updates::install::running_arguments();
}

std::function<void()> start_update_checks(shell::AppHandle handle) {
  // The offer to restart into a version installed under the app, by a watch on its folder
  // and at every pass.
  std::shared_ptr<ReplacedInstall> replaced;
  if (running_executable())
    replaced = ReplacedInstall::create(handle, *running_executable(), running_arguments());
  if (replaced) handle.run_on_main([replaced] { replaced->watch(); });

  task::UpdateActions actions{
      .check = check_with(handle),
      .download = download,
      .install = install_with(replaced),
      .ask = ask_with(handle),
      .restart = restart_with(handle),
      .tell = tell_with(handle),
      .locale = [] { return platform::system_locale(); },
      .running_version = handle.context().package.version,
      .rollout_bucket = rollout_bucket_of(handle.context().config.identifier),
      .offer_restart =
          [replaced](task::RestartAsking asking) {
            return replaced && replaced->offer_and_wait(asking);
          },
      .installed_version = [replaced]() -> std::optional<std::string> {
        if (!replaced) return std::nullopt;
        return replaced->state().installed_version();
      },
  };
  return task::start_update_schedule(
      std::move(actions),
      [](std::function<void()> job) { shell::Runtime::instance().spawn_blocking(std::move(job)); },
      {.sleep = [](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); },
       .interval = task::kCheckInterval});
}

}  // namespace dorvi::app
