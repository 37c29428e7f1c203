// The walk alone: reads a tree with the scan's walker and takes every entry
// in walk order, as the scan thread does, but records nothing. Beside
// bare_walk it shows what the ordered walk itself costs; beside the scan,
// what building the index adds.
//
// Usage: walk_bench TREE
// Prints the entries and the seconds, then the milliseconds that each
// 100,000 entries took (the first ones include the readers' start).

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/scanner/walker.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_bench TREE\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); };
  size_t entries = 0;
  std::vector<double> marks;
  {
    qv::walk::Walk w(argv[1]);
    struct Frame {
      qv::walk::Job* job;
      size_t next;
    };
    std::vector<Frame> stack;
    w.wait(w.root());
    stack.push_back({w.root(), 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.job->entries.size()) {
        w.done_with(f.job);
        stack.pop_back();
        continue;
      }
      const qv::walk::Entry& e = f.job->entries[f.next++];
      if (++entries % 100000 == 0) marks.push_back(ms());
      if (e.child) {
        w.wait(e.child);
        stack.push_back({e.child, 0});
      }
    }
  }
  std::printf("%zu entries, %.3f s\n", entries, ms() / 1000);
  double prev = 0;
  for (double m : marks) {
    std::printf("%.1f ", m - prev);
    prev = m;
  }
  std::printf("\n");
  return 0;
}
