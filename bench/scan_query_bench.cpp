// Cost of pruning removed paths from a scanned index, and of the tree queries
// on it.
//   build/bench/scan_query_bench [TREE] [PATHS]   (defaults bench/fixtures/scan-tree and 20)
// Scans TREE in-process (make it with bench/scan_gen.py), then prunes PATHS
// leaf folders spread over the tree, as a Trash run does after moving them.
// Nothing on disk changes: the folders are only taken out of the index.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/scanner/scan.h"
#include "core/scanner/tree.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

class NoEvents : public qv::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace

int main(int argc, char** argv) {
  std::string tree = argc > 1 ? argv[1] : "bench/fixtures/scan-tree";
  int count = argc > 2 ? std::atoi(argv[2]) : 20;
  qv::AppScan scan;
  NoEvents events;
  auto t0 = Clock::now();
  auto r = qv::run_scan(tree, scan, events);
  if (!r) {
    std::fprintf(stderr, "scan failed: %s\n", r.error().c_str());
    return 1;
  }
  const auto& s = *r;
  std::printf("scanned %s: %llu files, %zu index entries, in %.1f ms\n", s.root.c_str(),
              static_cast<unsigned long long>(s.totalItems), qv::Held(scan.scan_index)->size(), ms_since(t0));

  // Leaf folders spread over the tree (the largest folders of the index).
  std::vector<std::string> paths;
  for (const auto& n : qv::get_largest(scan, 100000, true))
    if (n.childCount > 0 && n.itemCount == n.childCount && paths.size() < static_cast<size_t>(count))
      paths.push_back(n.path);
  t0 = Clock::now();
  auto after = qv::prune_removed_paths(scan, paths);
  double took = ms_since(t0);
  std::printf("prune_removed_paths of %zu folders: %.1f ms (target < 200 ms); totalItems %llu -> %llu\n",
              paths.size(), took, static_cast<unsigned long long>(s.totalItems),
              static_cast<unsigned long long>(after ? after->totalItems : 0));

  t0 = Clock::now();
  auto largest = qv::get_largest(scan, 80, false);
  std::printf("get_largest limit 80: %.2f ms (target < 20 ms)\n", ms_since(t0));
  t0 = Clock::now();
  auto kids = qv::list_children(scan, s.root);
  std::printf("list_children of the root (%zu children): %.2f ms\n", kids.size(), ms_since(t0));
  return 0;
}
