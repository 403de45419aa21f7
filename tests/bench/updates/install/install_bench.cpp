// Installs a 50 MB update package that is already in memory and compares the wall time with
// GNU `tar xzf` of the same file plus a directory rename on the same file system, measured
// in the same run; and times the swap step alone, one exchange against two renames. Prints
// medians; asserts nothing.
//
// Usage: dorvi_bench_install [rounds] [scratch parent directory]

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dorvi/build_settings.h"
#include "updates/install/bundle.h"
#include "updates/install/file_ops.h"
#include "updates/install/install_package.h"
#include "updates/install/privileged_replace.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace install = dorvi::updates::install;

namespace {

std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void write_random(const fs::path& path, std::size_t size, std::mt19937_64& rng) {
  std::vector<std::uint64_t> words(size / 8 + 1);
  for (auto& w : words) w = rng();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<long>(size));
}

void make_bundle(const fs::path& dir, std::mt19937_64& rng) {
  fs::create_directories(dir / "lib");
  fs::create_directories(dir / "share" / "assets");
  std::ofstream(dir / ".dorvi-bundle") << dorvi::build::identifier << "\n";
  write_random(dir / "dorvi", 8 << 20, rng);
  fs::permissions(dir / "dorvi", fs::perms(0755));
  for (int i = 0; i < 4; ++i)
    write_random(dir / "lib" / ("libpart" + std::to_string(i) + ".so"), 8 << 20, rng);
  for (int i = 0; i < 1000; ++i) {
    write_random(dir / "share" / "assets" / ("asset" + std::to_string(i) + ".bin"), 10 << 10, rng);
  }
  fs::create_symlink("libpart0.so", dir / "lib" / "libpart.so");
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (parent / "dorvi-install-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path scratch = pattern;
  std::mt19937_64 rng(42);

  make_bundle(scratch / "src" / "Dorvi", rng);
  const fs::path package_file = scratch / "package.tar.gz";
  if (std::system(("tar -C " + quoted(scratch / "src") + " -czf " + quoted(package_file) + " Dorvi")
                      .c_str()) != 0) {
    std::fprintf(stderr, "tar failed\n");
    return 1;
  }
  std::ifstream in(package_file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::span<const std::byte> package(reinterpret_cast<const std::byte*>(bytes.data()),
                                           bytes.size());
  std::printf("package: %.1f MB (%zu bytes), %d rounds, scratch on %s\n", bytes.size() / 1e6,
              bytes.size(), rounds, parent.c_str());

  fs::create_directories(scratch / "tmp");
  std::vector<double> ours, reference;
  for (int round = 0; round < rounds; ++round) {
    // Ours: the whole installation over a small installed bundle.
    const fs::path installed = scratch / "apps" / "Dorvi";
    fs::remove_all(scratch / "apps");
    fs::create_directories(installed);
    std::ofstream(installed / ".dorvi-bundle") << dorvi::build::identifier << "\n";
    install::SystemFileOps files;
    install::RefusingReplacer privileged;
    install::InstallEnvironment env{files, privileged, scratch / "tmp",
                                    install::is_application_bundle};
    auto start = Clock::now();
    auto result = install::install_package({package}, installed, env);
    ours.push_back(seconds_since(start));
    if (!result) {
      std::fprintf(stderr, "install failed: %s\n", result.error().message.c_str());
      return 1;
    }

    // Reference: tar xzf from the file, then one rename into place.
    const fs::path extract = scratch / "tmp" / "reference";
    const fs::path target = scratch / "apps" / "Reference";
    fs::remove_all(extract);
    fs::remove_all(target);
    fs::create_directories(extract);
    start = Clock::now();
    const int rc =
        std::system(("tar -C " + quoted(extract) + " -xzf " + quoted(package_file)).c_str());
    fs::rename(extract / "Dorvi", target);
    reference.push_back(seconds_since(start));
    if (rc != 0) {
      std::fprintf(stderr, "tar xzf failed\n");
      return 1;
    }
  }

  // The swap step alone: two bundle directories traded back and forth, by one exchange and
  // by rename aside + rename in (what file systems without exchange get).
  constexpr int kSwaps = 2000;
  const fs::path one = scratch / "apps" / "One", two = scratch / "apps" / "Two";
  fs::create_directories(one / "x");
  fs::create_directories(two / "y");
  install::SystemFileOps files;
  std::vector<double> exchange_times, rename_times;
  for (int i = 0; i < kSwaps; ++i) {
    auto start = Clock::now();
    files.exchange(one, two);
    exchange_times.push_back(seconds_since(start));
    start = Clock::now();
    files.rename(one, scratch / "apps" / "aside");
    files.rename(two, one);
    files.rename(scratch / "apps" / "aside", two);         // restores the pair for the next round
    rename_times.push_back(seconds_since(start) * 2 / 3);  // two of the three renames count
  }
  std::printf("swap step, exchange (1 call):   median %.1f us\n", median(exchange_times) * 1e6);
  std::printf("swap step, two renames:         median %.1f us\n", median(rename_times) * 1e6);

  const double a = median(ours), b = median(reference);
  std::printf("install_package (from memory):  median %.3f s\n", a);
  std::printf("tar xzf + rename (from file):   median %.3f s\n", b);
  std::printf("ratio install/reference:        %.2f\n", a / b);
  fs::remove_all(scratch);
  return 0;
}
