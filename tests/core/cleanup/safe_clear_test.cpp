// Safe staging, over a scanned home folder.

#include "core/cleanup/safe_clear.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/util.h"
#include "core/cleanup/staging.h"
#include "core/scanner/scan.h"
#include "core/scanner/home_scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::disk_size;
using test::write_bytes;

using test::HomeScan;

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
