// The app with a trivial download hook: the baseline that run-download-overhead measures
// the real hook against. No name search and no report building: every download gets a
// fresh numbered path in the Downloads folder found at start, and the page fixed reports.
// Everything else is the app as users get it. Benchmark only; never shipped.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/run.h"
#include "platform/user_dirs.h"

namespace {

// Main thread, like the events it makes.
dorvi::platform::DownloadEvents fixed_path_events(dorvi::app::PageReport report) {
  const std::filesystem::path folder = dorvi::platform::downloads_directory().value_or("/tmp");
  auto count = std::make_shared<unsigned>(0);
  return {
      nullptr,  // every download may start
      [folder, count, report](const std::string&) -> std::optional<std::string> {
        report("window.__dorviDownload&&window.__dorviDownload.start(\"bench\",null)");
        return (folder / ("bench-" + std::to_string(++*count))).string();
      },
      [report](const std::optional<std::string>&, dorvi::platform::DownloadEnd end) {
        report(end == dorvi::platform::DownloadEnd::succeeded
                   ? "window.__dorviDownload&&window.__dorviDownload.done(\"bench\",null)"
                   : "window.__dorviDownload&&window.__dorviDownload.fail(\"bench\",null)");
      },
  };
}

}  // namespace

int main() { return dorvi::app::run({.download_events = fixed_path_events}); }
