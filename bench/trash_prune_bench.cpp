// Cost of taking moved paths out of the scan index after a Trash run:
// 20 paths (files, folders of 99 files and one folder of 10,000 entries)
// pruned from an index of about 1,000,000 entries, flat list included.
//   build/bench/trash_prune_bench [ROUNDS]
// The index is built in memory; nothing on disk is touched.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/scanner/tree.h"
#include "core/model/app_scan.h"
#include "memory_index.h"

using Clock = std::chrono::steady_clock;

namespace {

const char kRoot[] = "/qv-prune-bench/Users/alice";

// root / d{0..99} / s{0..99} / f{0..98}.bin: 1 + 100 + 10,000 + 990,000 entries.
void build(qv::AppScan& scan) {
  qv::bench::MemoryIndex index(kRoot);
  for (int d = 0; d < 100; ++d) {
    qv::NodeId dn = index.add(0, "d" + std::to_string(d), true);
    for (int s = 0; s < 100; ++s) {
      qv::NodeId sn = index.add(dn, "s" + std::to_string(s), true);
      for (int f = 0; f < 99; ++f) index.add(sn, "f" + std::to_string(f) + ".bin", false, 4000, 4096);
    }
  }
  std::move(index).install(scan, "alice");
  qv::ScanSummary summary;
  summary.root = kRoot;
  summary.rootLabel = "alice";
  *qv::Held(scan.current_summary) = summary;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string r = kRoot;
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) paths.push_back(r + "/d" + std::to_string(i) + "/s7/f" + std::to_string(i) + ".bin");
  for (int i = 0; i < 7; ++i) paths.push_back(r + "/d" + std::to_string(20 + i) + "/s" + std::to_string(i));
  paths.push_back(r + "/d50");  // 10,100 entries

  std::vector<double> times;
  size_t entries = 0, left = 0;
  uint64_t total = 0;
  for (int k = 0; k < rounds; ++k) {
    qv::AppScan scan;
    build(scan);
    {
      entries = qv::Held(scan.scan_index)->size();
    }
    auto t0 = Clock::now();
    auto s = qv::prune_removed_paths(scan, paths);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    left = qv::Held(scan.scan_index)->size();
    total = s ? s->totalItems : 0;
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("prune_removed_paths: %zu paths from %zu entries -> %zu left, %llu files: median %.1f ms (best %.1f)\n",
              paths.size(), entries, left, static_cast<unsigned long long>(total), median, times.front());
  std::printf("target: under 200 ms -> %s\n", median < 200.0 ? "met" : "MISSED");
  return 0;
}
