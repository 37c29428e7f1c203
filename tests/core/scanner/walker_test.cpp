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
std::vector<std::string> walk_paths(const std::string& root, std::chrono::nanoseconds slow_per_entry,
                                    bool& widened) {
  walk::Walk w(root, slow_per_entry);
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
    std::string path = f.prefix + std::string(f.job->name_text(e));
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

// A walk whose reads all look as if they waited on the disk opens to every
// reader and still hands over the same entries in the same order; one whose
// reads are all quick stays narrow.
TEST(Walk, OpeningToMoreReadersKeepsTheOrder) {
  const std::string root = test::scratch() + "/tree";
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 6; ++b)
      for (int f = 0; f < 4; ++f)
        test::write_bytes(root + "/d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(f), 1);

  bool narrow_widened = true, wide_widened = false;
  const auto narrow = walk_paths(root, std::chrono::hours(1), narrow_widened);
  const auto wide = walk_paths(root, std::chrono::nanoseconds(0), wide_widened);
  EXPECT_FALSE(narrow_widened);
  EXPECT_TRUE(wide_widened);
  EXPECT_EQ(narrow.size(), 12u + 12u * 6u + 12u * 6u * 4u);
  EXPECT_EQ(wide, narrow);
}

}  // namespace
}  // namespace qv
