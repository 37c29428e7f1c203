// Category items, over a scanned home folder.

#include "core/scanner/category_items.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scanner/scan.h"
#include "core/base/util.h"
#include "home_scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::disk_size;
using test::write_bytes;

using test::HomeScan;

TEST_F(HomeScan, CategoryItems) {
  EXPECT_EQ(get_category_items(scan, "caches").error(), "Scan first to browse categories.");
  write_bytes(h + "/Library/Caches/a/blob", 20000);
  write_bytes(h + "/Library/Caches/b.bin", 9000);
  write_bytes(h + "/Library/Caches/c.bin", 100);
  for (int i = 0; i < 85; ++i) write_bytes(h + "/f" + std::to_string(100 + i), static_cast<size_t>(4097 * (i + 1)));
  scan_home();

  auto caches = get_category_items(scan, "caches");
  ASSERT_TRUE(caches) << caches.error();
  EXPECT_EQ(paths_of(caches->items), (std::vector<std::string>{"/Library/Caches/a", "/Library/Caches/b.bin", "/Library/Caches/c.bin"}));
  const uint64_t all = disk_size(h + "/Library/Caches/a/blob") + disk_size(h + "/Library/Caches/b.bin") +
                       disk_size(h + "/Library/Caches/c.bin");
  EXPECT_EQ(caches->sizeOnDisk, all);
  EXPECT_EQ(caches->overviewSize, all);
  EXPECT_EQ(caches->itemCount, 3u);
  EXPECT_EQ(caches->title, "Caches");
  EXPECT_EQ(caches->bucket, Bucket::Safe);
  EXPECT_EQ(caches->color, "#FF9F0A");

  // A path that vanished from disk and index is dropped; the overview's
  // figure stays. (One still in the index answers its indexed node.)
  const uint64_t c_size = disk_size(h + "/Library/Caches/c.bin");
  ::unlink((h + "/Library/Caches/c.bin").c_str());
  set_paths("caches", Bucket::Safe, {h + "/Library/Caches", h + "/Library/Caches/gone"});
  caches = get_category_items(scan, "caches");
  EXPECT_EQ(paths_of(caches->items), (std::vector<std::string>{"/Library/Caches/a", "/Library/Caches/b.bin"}));
  EXPECT_EQ(caches->sizeOnDisk, all - c_size);
  EXPECT_EQ(caches->overviewSize, all);

  // "other" and "outside": the root's 80 largest children.
  auto other = get_category_items(scan, "other");
  ASSERT_TRUE(other);
  ASSERT_EQ(other->items.size(), 80u);
  EXPECT_EQ(other->items[0].path, h + "/f184");
  EXPECT_TRUE(std::is_sorted(other->items.begin(), other->items.end(),
                             [](const TreeNode& a, const TreeNode& b) { return a.sizeOnDisk > b.sizeOnDisk; }));
  set_paths("outside", Bucket::Kept, {});
  EXPECT_EQ(get_category_items(scan, "outside")->items.size(), 80u);

  // A category without paths has no items and shows its own size.
  auto apps = get_category_items(scan, "apps");
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->itemCount, 0u);
  EXPECT_TRUE(apps->items.empty());
  EXPECT_EQ(apps->sizeOnDisk, 0u);

  EXPECT_EQ(get_category_items(scan, "logs").error(), "Unknown category: logs");  // 0 bytes: not listed
  EXPECT_EQ(get_category_items(scan, "Caches").error(), "Unknown category: Caches");

  // One node reached by two paths is one item.
  set_paths("documents", Bucket::Kept, {h + "/Library/Caches/a/", h + "/Library/Caches", h + "/Library/Caches/a"});
  auto docs = get_category_items(scan, "documents");
  ASSERT_TRUE(docs);
  EXPECT_EQ(paths_of(docs->items), (std::vector<std::string>{"/Library/Caches/a", "/Library/Caches/b.bin"}));
}

}  // namespace
}  // namespace qv
