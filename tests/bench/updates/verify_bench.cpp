// Benchmark driver for package verification and download-and-verify.
//   verify_bench verify <package> <signature file> <public key file> <runs>
//     prints the median time of verify_package on the package held in memory, and MB/s.
//   verify_bench download <url> <signature file> <public key file>
//     downloads and verifies the package; prints its size and the process's peak RSS.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "updates/protocol/updater.h"
#include "updates/verification/text_codecs.h"
#include "updates/verification/verify.h"

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dorvi::updates;
  if (argc < 5) {
    std::fprintf(stderr, "usage: verify_bench verify|download ...\n");
    return 2;
  }
  std::string mode = argv[1];
  std::string signature = dorvi::updates::encode_base64(read_all(argv[3]));
  std::string key = dorvi::updates::encode_base64(read_all(argv[4]));

  if (mode == "verify") {
    std::string file = read_all(argv[2]);
    std::vector<std::uint8_t> package(file.begin(), file.end());
    file.clear();
    file.shrink_to_fit();
    int runs = argc > 5 ? std::stoi(argv[5]) : 5;
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto ok = verify_package({package, signature, key, "1.0.0", false, std::nullopt});
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (!ok) {
        std::fprintf(stderr, "verification failed: %s\n", ok.error().message.c_str());
        return 1;
      }
    }
    std::sort(seconds.begin(), seconds.end());
    double median = seconds[seconds.size() / 2];
    std::printf("%.4f %.0f\n", median, package.size() / median / 1e6);
    return 0;
  }

  OfferedUpdate update;
  update.version = "1.0.0";
  update.download_url = *parse_absolute_url(argv[2]);
  update.signature = signature;
  update.public_key = key;
  update.no_proxy = true;
  std::size_t chunks = 0;
  auto bytes = download_and_verify(
      update, [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, [] {});
  if (!bytes) {
    std::fprintf(stderr, "download failed: %s\n", bytes.error().message.c_str());
    return 1;
  }
  std::printf("%zu %ld %zu\n", bytes->size(), peak_rss_kib(), chunks);
  return 0;
}
