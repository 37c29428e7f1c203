// Safe staging, over a scanned home folder; where a case needs category
// paths that a scan would not produce, the summary is edited.

#include "core/cleanup/safe_clear.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/util.h"
#include "core/cleanup/staging.h"
#include "core/scanner/scan.h"
#include "core/scanner/scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::disk_size;
using test::write_bytes;

class HomeScan : public ::testing::Test {
 protected:
  void SetUp() override { h = test::home(); }
  void scan_home() {
    test::CaptureSink sink;
    auto r = run_scan(h, scan, sink);
    ASSERT_TRUE(r) << r.error();
  }
  // Replaces the paths of one category of the current summary (adding it
  // when it is not listed), with the given bucket.
  void set_paths(const std::string& id, Bucket bucket, std::vector<std::string> paths) {
    Held s(scan.current_summary);
    auto& cats = (*s)->overview.categories;
    auto it = std::find_if(cats.begin(), cats.end(), [&](const Category& c) { return c.id == id; });
    if (it == cats.end()) {
      Category c;
      c.id = id;
      c.title = id;
      cats.push_back(c);
      it = cats.end() - 1;
    }
    it->bucket = bucket;
    it->paths = std::move(paths);
  }
  std::vector<std::string> paths_of(const std::vector<StagedItem>& items) {
    std::vector<std::string> out;
    for (const auto& n : items) out.push_back(n.path.substr(h.size()));
    return out;
  }

  std::string h;
  AppScan scan;
};

TEST_F(HomeScan, SafeStagingRules) {
  EXPECT_EQ(stage_safe_clear(scan).error(), "Scan Home first, then try again.");
  EXPECT_TRUE(clone_staged_list(scan).empty());
  write_bytes(h + "/x/big/inner", 30000);
  write_bytes(h + "/x/big/other", 1000);
  write_bytes(h + "/x/zero", 0);
  write_bytes(h + "/x/small", 5000);
  write_bytes(h + "/x/worth", 90000);
  write_bytes(h + "/Library/Caches/k1", 12000);
  write_bytes(h + "/Library/Caches/empty", 0);
  write_bytes(h + "/Library/Caches/bad\xff" "name", 40000);
  scan_home();
  set_paths("caches", Bucket::Safe,
            {h + "/x/big/inner", h + "/x/zero", h, h + "/Library/Caches", h + "/x/big", h + "/gone"});
  set_paths("logs", Bucket::Safe, {h + "/x/small"});
  set_paths("downloads", Bucket::Worth, {h + "/x/worth"});

  auto staged = stage_safe_clear(scan);
  ASSERT_TRUE(staged) << staged.error();
  // Largest first: the Caches child whose name is not UTF-8 (under its own
  // bytes, its whole path as its name), big (its inner file is inside it),
  // the other Caches child, small. Not taken: 0-byte paths, the protected
  // home folder, a vanished path and the worth-a-look category.
  EXPECT_EQ(paths_of(*staged),
            (std::vector<std::string>{"/Library/Caches/bad\xff" "name", "/x/big", "/Library/Caches/k1", "/x/small"}));
  EXPECT_EQ((*staged)[0].name, utf8_lossy(h + "/Library/Caches/bad\xff" "name"));
  EXPECT_EQ((*staged)[1].name, "big");
  EXPECT_EQ((*staged)[1].source, "overview");
  EXPECT_EQ((*staged)[1].sizeOnDisk, disk_size(h + "/x/big/inner") + disk_size(h + "/x/big/other"));

  // A second call stages nothing new and answers the same set.
  auto again = stage_safe_clear(scan);
  ASSERT_TRUE(again);
  EXPECT_EQ(paths_of(*again), paths_of(*staged));

  set_paths("caches", Bucket::Safe, {h + "/x/zero", h + "/gone"});
  set_paths("logs", Bucket::Safe, {});
  EXPECT_EQ(stage_safe_clear(scan).error(),
            "Nothing safe to stage \u2014 caches may need Full Disk Access, or a fresh scan.");
  EXPECT_EQ(clone_staged_list(scan).size(), 4u);
}

TEST_F(HomeScan, SafeStagingTakesTheEightyLargest) {
  for (int i = 0; i < 200; ++i)
    write_bytes(h + "/Library/Caches/c" + std::to_string(1000 + i), static_cast<size_t>(5000 * (i + 1)));
  scan_home();
  auto staged = stage_safe_clear(scan);
  ASSERT_TRUE(staged) << staged.error();
  ASSERT_EQ(staged->size(), 80u);
  EXPECT_EQ((*staged)[0].path, h + "/Library/Caches/c1199");
  EXPECT_EQ((*staged)[79].path, h + "/Library/Caches/c1120");
}

}  // namespace
}  // namespace qv
