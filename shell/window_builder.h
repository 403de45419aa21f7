#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "shell/app.h"
#include "shell/site_access.h"

namespace dorvi::shell {

// Builds a window with its web view. The shell's own scripts (the page bridge, the
// plugins' scripts, the global script API) always come first, the application's after.
// Main thread only.
class WindowBuilder {
 public:
  // `path` is a page under the app scheme, such as "index.html".
  WindowBuilder(App& app, std::string label, std::string_view path);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(int width, int height);
  WindowBuilder& min_inner_size(int width, int height);
  WindowBuilder& initialization_script(std::string_view script);
  // The colours the window shows until its first page paints, for a light and a dark
  // desktop, as "#RRGGBB".
  WindowBuilder& background(std::string light, std::string dark);
  WindowBuilder& on_download(platform::DownloadEvents events);
  // Looks `host` up while the first page loads (the startup page's check and the dashboard
  // go there next).
  WindowBuilder& prefetch_host(std::string host);
  // Gets a web view ready for the https site on `host` while the first page loads, for the
  // first page to lead to, and has it ask for `first_url` while the first page checks the
  // site; `check_failed_id` is the id of the element the first page shows when the check
  // fails (see WindowSpec::site_host and what follows it).
  WindowBuilder& prepare_site(std::string host, std::string first_url, std::string check_failed_id);
  // Opens with the size, maximized and full-screen state and zoom saved in `file` at the
  // last close, when it holds a valid state (else with the inner size), and saves them
  // there when the window closes.
  WindowBuilder& remember_state(std::filesystem::path file);
  // Told on the main thread as each top document starts and finishes loading.
  WindowBuilder& on_page_load(std::function<void(platform::PageLoad, const std::string&)> watch);
  // Lets `gate` decide the engine's requests for the camera, the microphone, the screen, the
  // location and the clipboard (site_access.h), turns media capture on, and gives the pages
  // with a bridge the script that announces their own requests. Without it every such
  // request is refused.
  WindowBuilder& site_access(std::shared_ptr<SiteAccessGate> gate);

  std::expected<std::shared_ptr<platform::Window>, std::string> build();

 private:
  App& app_;
  platform::WindowSpec spec_;
  std::vector<std::string> app_scripts_;
  std::optional<std::filesystem::path> state_file_;
  std::shared_ptr<SiteAccessGate> site_access_;
};

// The app origin, "<scheme>://localhost".
std::string app_origin();

// The shell's scripts that use the page bridge (the print shim, the plugins' scripts and the
// global script API), in injection order after the bridge script itself.
std::vector<std::string> bridge_user_scripts(const AppState& state);

}  // namespace dorvi::shell
