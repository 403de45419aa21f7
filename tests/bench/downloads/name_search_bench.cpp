// How long the download hook takes to pick a name when the Downloads folder already holds
// report.pdf and report (1).pdf ... report (1000).pdf, so that every try up to
// report (1001).pdf hits the disk. The hook runs on the main thread while the web engine
// waits, so this is time the window cannot draw. The reference is one decision in an
// empty folder, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloads/download_hook.h"

namespace fs = std::filesystem;
using dorvi::downloads::DownloadHook;

namespace {

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "dorvi-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
};

double median_microseconds(const fs::path& folder, int runs) {
  DownloadHook hook([&] { return std::optional<fs::path>(folder); });
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto decision = hook.decide("/proposed/report.pdf");
    const auto stop = std::chrono::steady_clock::now();
    if (!decision) std::abort();
    hook.finished(decision->destination,
                  platform::DownloadEnd::failed);  // release the name for the next run
    times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int existing = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 101;

  Folder empty, full;
  std::ofstream(full.path / "report.pdf");
  for (int n = 1; n <= existing; ++n)
    std::ofstream(full.path / ("report (" + std::to_string(n) + ").pdf"));

  const double reference = median_microseconds(empty.path, runs);
  const double crowded = median_microseconds(full.path, runs);
  std::printf("name search, %d runs each\n", runs);
  std::printf("  empty folder:                      median %9.1f us\n", reference);
  std::printf("  report.pdf + %d numbered copies: median %9.1f us  (%.0fx, %.2f us per try)\n",
              existing, crowded, crowded / reference, crowded / (existing + 1));
  return 0;
}
