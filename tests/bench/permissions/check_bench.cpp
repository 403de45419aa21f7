// Time of the permission check for one page call. The check runs for every bridge call on
// the main thread, so it must stay far below a frame; the goal is under 2 µs. Reported as
// the median of repeated runs. The reference is a call from the application's own page,
// which needs no address matching.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "dorvi/build_settings.h"
#include "permissions/embedded_data.h"
#include "permissions/permission_set.h"

// The plugins' manifests, embedded by run-check-bench beside the capabilities.
namespace dorvi::permissions {
std::span<const EmbeddedFile> manifest_files();
}

namespace {

using namespace dorvi::permissions;

const PermissionSet& permissions() {
  static const PermissionSet set = [] {
    auto resolved = PermissionSet::from_manifests(manifest_files());
    if (!resolved) {
      std::cerr << resolved.error() << "\n";
      std::abort();
    }
    return std::move(*resolved);
  }();
  return set;
}

const std::string kSitePage =
    "https://billing." + std::string(dorvi::build::service_host) + "/invoices?page=2#top";

// The usual path: the shell passes the committed address, parsed anew for the call.
void remote_page_parsing_the_address(benchmark::State& state) {
  for (auto _ : state) {
    const CallOrigin origin = CallOrigin::remote(kSitePage);
    auto grant = permissions().check("plugin:opener|reveal_item_in_dir", {"main", "main", origin});
    benchmark::DoNotOptimize(grant);
  }
}

// The shell may keep the parsed origin per committed document.
void remote_page_with_parsed_origin(benchmark::State& state) {
  const CallOrigin origin = CallOrigin::remote(kSitePage);
  for (auto _ : state) {
    auto grant = permissions().check("plugin:dialog|message", {"main", "main", origin});
    benchmark::DoNotOptimize(grant);
  }
}

// A refused call builds the rejection text.
void remote_page_refused(benchmark::State& state) {
  const std::string page = "https://elsewhere.test/";
  for (auto _ : state) {
    const CallOrigin origin = CallOrigin::remote(page);
    auto grant = permissions().check("plugin:dialog|message", {"main", "main", origin});
    benchmark::DoNotOptimize(grant);
  }
}

void reference_own_page(benchmark::State& state) {
  const CallOrigin origin = CallOrigin::local();
  for (auto _ : state) {
    auto grant = permissions().check("plugin:window|title", {"main", "main", origin});
    benchmark::DoNotOptimize(grant);
  }
}

BENCHMARK(remote_page_parsing_the_address)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(remote_page_with_parsed_origin)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(remote_page_refused)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(reference_own_page)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
