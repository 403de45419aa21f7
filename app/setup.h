#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>

#include "platform/backend.h"
#include "plugins/plugin.h"
#include "shell/app.h"

namespace dorvi::app {

// Evaluates a script in the main window's page; the download events report through it.
using PageReport = std::function<void(std::string script)>;

// Parts of the setup that another program built from the app may replace; the app itself
// leaves them empty.
struct SetupHooks {
  // Makes the main window's download events instead of the real download hook, given how
  // to report to the page. Main thread. The download benchmark measures the real hook
  // against one that only hands out fresh paths.
  std::function<platform::DownloadEvents(PageReport report)> download_events;
};

// The setup operation: the native commands of `plugins`, the main window on the startup page
// with the two page scripts and the download hook, then the update checks. Runs once on the
// main thread.
std::expected<void, std::string> setup(shell::App& app, const SetupHooks& hooks,
                                       std::span<const plugins::Plugin> plugins);

}  // namespace dorvi::app
