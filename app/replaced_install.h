#pragma once

// The restart offer for an installation that was replaced under the running app (an apt
// upgrade, dpkg -i, another user's install of the bundle): a watch on the bundle's folder
// that asks as soon as the replacement is done, and the same offer at every update pass for
// what no watch saw. The question is in the user's language; only the user's Restart
// restarts.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_watch.h"
#include "shell/app.h"
#include "updates/task/replacement_watch.h"

namespace dorvi::app {

class ReplacedInstall : public std::enable_shared_from_this<ReplacedInstall> {
 public:
  // Nothing when `executable` lies in no application bundle (a build tree), which nothing
  // replaces. Any thread.
  static std::shared_ptr<ReplacedInstall> create(shell::AppHandle handle,
                                                 const std::filesystem::path& executable,
                                                 std::vector<std::string> args);

  ReplacedInstall(shell::AppHandle handle, updates::task::ReplacementWatch::Files files,
                  std::vector<std::string> args);

  // Starts watching the bundle's folder, and its parent for the bundle itself being swapped.
  // Main thread.
  void watch();

  // Offers the restart when the bundle was replaced, and waits for the answer; false when
  // nothing was offered. Blocking pool (an update pass).
  bool offer_and_wait(updates::task::RestartAsking asking);

  updates::task::ReplacementWatch& state() { return state_; }

 private:
  // Asks on the main thread; `answered` gets the user's answer there, a dialog closed
  // without one counting as Later.
  void ask(const updates::task::RestartOffer& offer,
           std::function<void(updates::task::RestartAnswer)> answered);
  void offer_from_watch();
  void restart();

  shell::AppHandle handle_;
  const std::filesystem::path bundle_;
  const std::filesystem::path executable_;
  const std::vector<std::string> args_;
  updates::task::ReplacementWatch state_;
  // Made and destroyed on the main thread.
  std::unique_ptr<platform::FolderWatch> bundle_watch_;
  std::unique_ptr<platform::FolderWatch> parent_watch_;
};

}  // namespace dorvi::app
