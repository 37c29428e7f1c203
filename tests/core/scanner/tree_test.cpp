/*
 * Checks the query and prune side of a finished scan, and the JSON written for its records. The
 * Records tests pin the exact text of summaries, tree nodes and progress. The Scanned fixture
 * builds a small tree and runs run_scan into one AppScan. Its tests then query that AppScan
 * through lookup_node, list_children, get_largest and node_for_path, and call prune_removed_paths
 * to check that the summary totals, the scan index and the find index shrink together. One test
 * fills a ScanIndex by hand with 150000 nodes and checks get_largest against a full stable sort.
 */
#include "core/scanner/tree.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/records.h"
#include "core/model/index.h"
#include "core/scanner/scan.h"
#include "scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::disk_size;
using test::write_bytes;

TEST(Records, SummaryInBothForms) {
  ScanSummary s;
  s.root = "/Users/a\"b\\c/Ünï";
  s.rootLabel = "Ünï";
  s.scannedAt = 1700000000;
  s.totalLogical = 10;
  s.totalOnDisk = 4096;
  s.totalItems = 1;
  s.fdaNeeded = true;
  s.volume.totalBytes = 100;
  s.volume.availableBytes = 40;
  s.volume.usedBytes = 60;
  Category a;
  a.id = "apps";
  a.title = "Apps";
  a.detail = "0 apps and app parts";
  a.color = "#8E8E93";
  a.icon = "app";
  a.bucket = Bucket::Kept;
  // b copies a, so its title and detail stay "Apps" in the expected text.
  Category b = a;
  b.id = "caches";
  // A NaN percentage is written as null in both forms.
  b.percentOfDisk = std::numeric_limits<double>::quiet_NaN();
  b.bucket = Bucket::Safe;
  b.paths = {"/x", "/y"};
  s.overview.keptBytes = 12;
  s.overview.categories = {a, b};
  s.overview.categories[0].percentOfDisk = 12.5;

  // Fields not set here are written as 0, the volume name defaults to "Macintosh HD", buckets are
  // lowercase strings, quote and backslash are escaped, and non-ASCII text is written as-is.
  EXPECT_EQ(write_scan_summary(s),
            R"({"root":"/Users/a\"b\\c/Ünï","rootLabel":"Ünï","scannedAt":1700000000,"totalLogical":10,)"
            R"("totalOnDisk":4096,"totalItems":1,"permissionDenied":0,"fdaNeeded":true,"volume":{"name":"Macintosh HD",)"
            R"("totalBytes":100,"availableBytes":40,"usedBytes":60},"overview":{"safeBytes":0,"worthBytes":0,)"
            R"("keptBytes":12,"outsideBytes":0,"categories":[{"id":"apps","title":"Apps","detail":"0 apps and app parts",)"
            R"("sizeOnDisk":0,"itemCount":0,"percentOfDisk":12.5,"color":"#8E8E93","icon":"app","bucket":"kept","paths":[]},)"
            R"({"id":"caches","title":"Apps","detail":"0 apps and app parts","sizeOnDisk":0,"itemCount":0,)"
            R"("percentOfDisk":null,"color":"#8E8E93","icon":"app","bucket":"safe","paths":["/x","/y"]}]}})");
  // With zero, the pretty form pins a whole double written as 0.0.
  s.overview.categories[0].percentOfDisk = 0.0;
  EXPECT_EQ(write_scan_summary_pretty(s), R"({
  "root": "/Users/a\"b\\c/Ünï",
  "rootLabel": "Ünï",
  "scannedAt": 1700000000,
  "totalLogical": 10,
  "totalOnDisk": 4096,
  "totalItems": 1,
  "permissionDenied": 0,
  "fdaNeeded": true,
  "volume": {
    "name": "Macintosh HD",
    "totalBytes": 100,
    "availableBytes": 40,
    "usedBytes": 60
  },
  "overview": {
    "safeBytes": 0,
    "worthBytes": 0,
    "keptBytes": 12,
    "outsideBytes": 0,
    "categories": [
      {
        "id": "apps",
        "title": "Apps",
        "detail": "0 apps and app parts",
        "sizeOnDisk": 0,
        "itemCount": 0,
        "percentOfDisk": 0.0,
        "color": "#8E8E93",
        "icon": "app",
        "bucket": "kept",
        "paths": []
      },
      {
        "id": "caches",
        "title": "Apps",
        "detail": "0 apps and app parts",
        "sizeOnDisk": 0,
        "itemCount": 0,
        "percentOfDisk": null,
        "color": "#8E8E93",
        "icon": "app",
        "bucket": "safe",
        "paths": [
          "/x",
          "/y"
        ]
      }
    ]
  }
})");
}

TEST(Records, TreeNodeAndProgress) {
  // Fields are path, name, isDir, logicalSize, sizeOnDisk, itemCount, modified, childCount; an
  // absent modified writes null.
  TreeNode n{"/a/b", "b", true, 1, 2, 3, std::nullopt, 4};
  EXPECT_EQ(write_tree_nodes({n}),
            R"([{"path":"/a/b","name":"b","isDir":true,"logicalSize":1,"sizeOnDisk":2,"itemCount":3,"modified":null,"childCount":4}])");
  // The newline in currentPath must come out escaped.
  ScanProgress p{5, 6, "/a\n", "walking", 7};
  JsonWriter w;
  write_json(w, p);
  EXPECT_EQ(w.str(), R"({"filesSeen":5,"bytesSeen":6,"currentPath":"/a\n","phase":"walking","permissionDenied":7})");
}

class Scanned : public ::testing::Test {
 protected:
  // The expected root counts are 16 files in big, ten, ten-more, a and b, and 6 children including
  // the empty folder.
  void SetUp() override {
    root = test::scratch() + "/r";
    write_bytes(root + "/big/f1", 20000);
    write_bytes(root + "/big/f2", 10);
    write_bytes(root + "/big/sub/g", 10);
    for (int i = 0; i < 10; ++i) write_bytes(root + "/ten/f" + std::to_string(i), 10);
    write_bytes(root + "/ten-more/h", 10);
    write_bytes(root + "/a", 10);
    write_bytes(root + "/b", 10);
    test::make_dirs(root + "/empty");
    scan_now();
  }
  void scan_now() {
    test::CaptureSink sink;
    auto r = run_scan(root, scan, sink);
    ASSERT_TRUE(r.ok()) << r.error();
    summary = *r;
  }
  // lookup_node's result is dereferenced unchecked, so only indexed paths may be passed.
  uint64_t tot(const std::string& rel) { return lookup_node(scan, root + rel)->sizeOnDisk; }
  std::vector<std::string> find_paths() {
    std::vector<std::string> out;
    Held held(scan.find_index);
    const FindList& f = *held;
    for (size_t i = 0; i < f.size(); ++i) out.push_back(f.path(f[i]));
    return out;
  }

  AppScan scan;
  std::string root;
  ScanSummary summary;
};

TEST_F(Scanned, NodeAndChildren) {
  // A trailing slash is trimmed, so root + "/" finds the root.
  auto r = lookup_node(scan, root + "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, root);
  EXPECT_EQ(r->name, "r");
  EXPECT_EQ(r->childCount, 6u);
  // Folders are not counted: 3 + 10 + 1 + 1 + 1 files.
  EXPECT_EQ(r->itemCount, 16u);
  EXPECT_FALSE(lookup_node(scan, root + "/nope"));
  // A path that no longer exists is found without its trailing "/".
  write_bytes(root + "/gone/x", 10);
  scan_now();
  // The listing order is read before gone is deleted; the lookup below works from the index, which
  // still holds it.
  const auto order = test::listing_order(root);
  std::filesystem::remove_all(root + "/gone");
  // Several trailing slashes are trimmed as well.
  EXPECT_TRUE(lookup_node(scan, root + "/gone///"));

  EXPECT_TRUE(list_children(scan, root + "/a").empty());
  EXPECT_TRUE(list_children(scan, root + "/nope").empty());
  auto kids = list_children(scan, root);
  ASSERT_EQ(kids.size(), 7u);
  EXPECT_EQ(kids[0].name, "ten");
  EXPECT_EQ(kids[1].name, "big");
  // Equal sizes in listing order: a, b, ten-more, gone are all one block.
  std::vector<std::string> small, listed;
  for (size_t i = 2; i < kids.size(); ++i) small.push_back(kids[i].name);
  for (const auto& n : order)
    if (n == "a" || n == "b" || n == "ten-more" || n == "gone") listed.push_back(n);
  // The empty folder has size 0, so it follows the equal-size block.
  listed.push_back("empty");
  EXPECT_EQ(small, listed);
}

TEST_F(Scanned, Largest) {
  auto all = get_largest(scan, 100, false);
  for (const auto& n : all) {
    EXPECT_NE(n.path, root);
    EXPECT_NE(n.sizeOnDisk, 0u);
  }
  EXPECT_EQ(all.size(), 20u);  // everything but the root and the empty folder
  EXPECT_EQ(all[0].path, root + "/ten");
  EXPECT_EQ(all[1].path, root + "/big");
  EXPECT_EQ(all[2].path, root + "/big/f1");
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i - 1].sizeOnDisk, all[i].sizeOnDisk);
  auto cut = get_largest(scan, 5, false);
  ASSERT_EQ(cut.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(cut[i].path, all[i].path);
  // Ties keep one stable order whatever the cut.
  auto more = get_largest(scan, 12, false);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(more[i].path, all[i].path);
  // The four non-empty folders: big, big/sub, ten and ten-more.
  auto dirs = get_largest(scan, 100, true);
  EXPECT_EQ(dirs.size(), 4u);
  for (const auto& n : dirs) EXPECT_TRUE(n.isDir);
  // A limit of 0 returns nothing.
  EXPECT_TRUE(get_largest(scan, 0, false).empty());
}

// An index far larger than the fixture's, with many equal sizes, nodes
// removed and empty ones: the largest are those of a full sort by size, then
// index order, whatever the limit.
TEST(Largest, LargeIndexMatchesAFullSort) {
  auto tree = std::make_shared<PathTree>("/r");
  ChunkedVector<uint8_t> flags;
  flags.push_back(IndexNode::kIsDir | IndexNode::kInIndex | IndexNode::kLinked);
  // The root gets the largest size, yet the expected list starts at id 1, so get_largest must skip
  // the root.
  tree->values_mut(0).sizeOnDisk = ~uint64_t{0};
  NodeId folder = 0;
  for (uint32_t i = 1; i < 150000; ++i) {
    // Every 97th id from 1 is a folder under the root; every other node goes under the latest
    // folder.
    const bool dir = i % 97 == 1;
    const NodeId id = tree->add(dir ? 0 : folder, "n" + std::to_string(i), 0);
    if (dir) folder = id;
    // Sizes take 61 values, many of them shared, and some are 0, which must be skipped.
    tree->values_mut(id).sizeOnDisk = uint64_t{i * 7919u % 61u} * 4096;
    uint8_t f = IndexNode::kInIndex | IndexNode::kLinked | (dir ? IndexNode::kIsDir : 0);
    // Flags 0 mark every 13th node as removed; the expected list skips nodes without kInIndex.
    if (i % 13 == 0) f = 0;  // removed
    flags.push_back(f);
  }
  std::vector<NodeId> order;
  for (NodeId id = 1; id < flags.size(); ++id)
    if ((flags[id] & IndexNode::kInIndex) && tree->values(id).sizeOnDisk != 0) order.push_back(id);
  // A stable sort keeps index order among equal sizes, the tie order get_largest must reproduce.
  std::stable_sort(order.begin(), order.end(),
                   [&](NodeId a, NodeId b) { return tree->values(a).sizeOnDisk > tree->values(b).sizeOnDisk; });
  AppScan scan;
  *Held(scan.scan_index) = ScanIndex(tree, "r", std::move(flags));
  *Held(scan.scan_root) = "/r";
  for (bool dirs_only : {false, true}) {
    std::vector<std::string> want;
    for (NodeId id : order)
      if (!dirs_only || id % 97 == 1) want.push_back(tree->path(id));
    // Limits run from 1 to far past the candidate count; the result is always the first min(limit,
    // candidates) entries.
    for (uint64_t limit : {1u, 80u, 5000u, 1000000u}) {
      std::vector<std::string> got;
      for (const TreeNode& n : get_largest(scan, limit, dirs_only)) got.push_back(n.path);
      const size_t k = std::min<size_t>(limit, want.size());
      EXPECT_EQ(got, std::vector<std::string>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(k)))
          << limit << (dirs_only ? " folders" : "");
    }
  }
}

TEST_F(Scanned, NodeForPath) {
  // Indexed with size 0 but holding data now: measured, logical size kept.
  write_bytes(root + "/empty/new", 10);
  auto n = node_for_path(scan, root + "/empty");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->sizeOnDisk, disk_size(root + "/empty/new"));
  EXPECT_EQ(n->logicalSize, 0u);
  // An indexed folder with unchanged content keeps its indexed size.
  auto indexed = node_for_path(scan, root + "/big");
  EXPECT_EQ(indexed->sizeOnDisk, tot("/big"));

  // Paths outside the scan root are measured from disk.
  const std::string out = test::scratch() + "/outside";
  write_bytes(out + "/file", 10);
  write_bytes(out + "/zero", 0);
  test::make_dirs(out + "/dir");
  auto f = node_for_path(scan, out + "/file");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->path, out + "/file");
  EXPECT_EQ(f->name, "file");
  EXPECT_EQ(f->logicalSize, disk_size(out + "/file"));
  EXPECT_EQ(f->itemCount, 1u);
  EXPECT_FALSE(f->modified);
  EXPECT_EQ(f->childCount, 0u);
  // A zero-byte file outside the index gives no node, while an empty folder gives one with zero
  // size and count.
  EXPECT_FALSE(node_for_path(scan, out + "/zero"));
  auto d = node_for_path(scan, out + "/dir");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isDir);
  EXPECT_EQ(d->sizeOnDisk, 0u);
  EXPECT_EQ(d->itemCount, 0u);
  ::symlink((out + "/file").c_str(), (out + "/link").c_str());
  // A symlink gives no node even though its target is a readable file.
  EXPECT_FALSE(node_for_path(scan, out + "/link"));
  EXPECT_FALSE(node_for_path(scan, out + "/missing"));
}

TEST_F(Scanned, PruneAFileAndAFolder) {
  const uint64_t f1 = tot("/big/f1"), big = tot("/big"), ten = tot("/ten"), total = summary.totalOnDisk;
  auto s = prune_removed_paths(scan, {root + "/big/f1"});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->totalOnDisk, total - f1);
  // 16 files minus f1.
  EXPECT_EQ(s->totalItems, 15u);
  EXPECT_EQ(tot("/big"), big - f1);
  EXPECT_EQ(lookup_node(scan, root + "/big")->itemCount, 2u);
  // big keeps f2 and sub as children.
  EXPECT_EQ(lookup_node(scan, root + "/big")->childCount, 2u);
  EXPECT_FALSE(lookup_node(scan, root + "/big/f1"));
  for (const auto& n : get_largest(scan, 100, false)) EXPECT_NE(n.path, root + "/big/f1");

  // A folder with ten files; its sibling "ten-more" keeps everything.
  s = prune_removed_paths(scan, {root + "/ten/"});
  EXPECT_EQ(s->totalOnDisk, total - f1 - ten);
  // ten's ten files come off the remaining 15.
  EXPECT_EQ(s->totalItems, 5u);
  EXPECT_EQ(lookup_node(scan, root)->childCount, 5u);
  EXPECT_TRUE(lookup_node(scan, root + "/ten-more/h"));
  for (const auto& p : find_paths()) {
    EXPECT_NE(p, root + "/ten");
    EXPECT_NE(p.rfind(root + "/ten/", 0), 0u) << p;
  }
  EXPECT_EQ(find_paths().size(), 9u);

  // An empty folder: no item, no bytes.
  s = prune_removed_paths(scan, {root + "/empty"});
  EXPECT_EQ(s->totalItems, 5u);
  EXPECT_EQ(s->totalOnDisk, total - f1 - ten);
  EXPECT_EQ(find_paths().size(), 8u);
  EXPECT_GE(s->scannedAt, summary.scannedAt);
  // last-scan.json is not rewritten by pruning.
}

TEST_F(Scanned, PruneFolderAndFileInsideInEitherOrder) {
  const uint64_t big = tot("/big"), total = summary.totalOnDisk;
  AppScan& sc = scan;
  // A file inside a pruned folder is not subtracted twice, in either order: 16 − 3 = 13 items.
  auto s = prune_removed_paths(sc, {root + "/big/sub/g", root + "/big"});
  EXPECT_EQ(s->totalOnDisk, total - big);
  EXPECT_EQ(s->totalItems, 13u);
  // Rescanning restores the full tree before the reverse order is tried.
  scan_now();
  s = prune_removed_paths(sc, {root + "/big", root + "/big/sub/g"});
  EXPECT_EQ(s->totalOnDisk, total - big);
  EXPECT_EQ(s->totalItems, 13u);
}

TEST_F(Scanned, PruneTheRootOrAFolderAboveIt) {
  // Pruning the root, or the scratch folder above it, empties both indexes and zeroes the totals;
  // the overview's last category stays "outside".
  for (std::string gone : {root, test::scratch()}) {
    scan_now();
    auto s = prune_removed_paths(scan, {gone});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->totalOnDisk, 0u);
    EXPECT_EQ(s->totalItems, 0u);
    EXPECT_TRUE(Held(scan.scan_index)->empty());
    EXPECT_TRUE(Held(scan.find_index)->empty());
    EXPECT_FALSE(lookup_node(scan, root));
    EXPECT_EQ(s->overview.categories.back().id, "outside");
  }
}

TEST_F(Scanned, PruneEmptyListAndNoSummary) {
  auto before = write_scan_summary(*get_snapshot(scan));
  // An empty list returns the summary unchanged.
  EXPECT_EQ(write_scan_summary(*prune_removed_paths(scan, {})), before);
  Held(scan.current_summary)->reset();
  Held(scan.scan_root)->reset();
  // With no summary and no root, pruning fails and the find index keeps all 20 entries.
  EXPECT_FALSE(prune_removed_paths(scan, {root + "/a"}));
  EXPECT_FALSE(lookup_node(scan, root + "/a"));
  EXPECT_EQ(find_paths().size(), 20u);
}

}  // namespace
}  // namespace qv
