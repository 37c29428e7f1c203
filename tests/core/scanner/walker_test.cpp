#include "core/scanner/walker.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

// Every entry's path below the root, in the order the scan thread takes
// them: a folder's entries in turn, a subfolder's listing right after its
// entry.
std::vector<std::string> walk_paths(const std::string& root, walk::DiskWait disk_wait, bool& widened) {
  walk::Walk w(root, disk_wait);
  struct Frame {
    walk::Job* job;
    size_t next;
    std::string prefix;
  };
  std::vector<std::string> out;
  std::vector<Frame> stack;
  w.wait(w.root());
  stack.push_back({w.root(), 0, ""});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.job->entries.size()) {
      w.done_with(f.job);
      stack.pop_back();
      continue;
    }
    const walk::Entry& e = f.job->entries[f.next++];
    std::string path = f.prefix + std::string(f.job->entry_name(e));
    out.push_back(path);
    if (e.child) {
      walk::Job* child = e.child;
      // Slower than the readers, so that they, not this thread, read the
      // folders.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      w.wait(child);
      stack.push_back({child, 0, path + "/"});
    }
  }
  widened = w.wide();
  return out;
}

// Reads that wait on the disk open the walk to more readers, and the same
// entries still come in the same order. Slow reads that did not wait on the
// disk (a busy machine), and quick ones, leave it narrow.
TEST(Walk, OpeningToMoreReadersKeepsTheOrder) {
  const std::string root = test::scratch() + "/tree";
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 6; ++b)
      for (int f = 0; f < 4; ++f)
        test::write_bytes(root + "/d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(f), 1);

  using walk::DiskWait;
  const auto every_call_read_the_disk = []() -> uint64_t {
    thread_local uint64_t n = 0;
    return ++n;
  };
  const auto no_disk_reads = []() -> uint64_t { return 0; };
  struct Case {
    const char* what;
    DiskWait disk_wait;
    bool widens;
  };
  const Case cases[] = {
      {"quick reads", {std::chrono::hours(1), every_call_read_the_disk}, false},
      {"slow reads, no disk", {std::chrono::nanoseconds(0), no_disk_reads}, false},
      {"slow reads from the disk", {std::chrono::nanoseconds(0), every_call_read_the_disk}, true},
  };
  std::vector<std::string> first;
  for (const Case& c : cases) {
    bool widened = !c.widens;
    const auto paths = walk_paths(root, c.disk_wait, widened);
    EXPECT_EQ(widened, c.widens) << c.what;
    EXPECT_EQ(paths.size(), 12u + 12u * 6u + 12u * 6u * 4u) << c.what;
    if (first.empty()) first = paths;
    EXPECT_EQ(paths, first) << c.what;
  }
}

}  // namespace
}  // namespace qv
