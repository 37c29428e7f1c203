/*
 * Checks how build_overview turns a scanned index into the disk overview's categories, mostly by
 * scanning real scratch folders through run_scan and reading ScanSummary::overview. One fixture
 * writes a home folder with a file for every rule and checks each category's bytes, count, listed
 * paths, detail text and percent, then the other and outside rows and the safe, worth and kept
 * totals. Other cases cover zero volume figures, rules met through ancestor folders or non-ASCII
 * names, the cap on listed paths, and tallies that would overflow. The saturation case builds a
 * PathTree and ScanIndex by hand and calls build_overview directly.
 */
#include "core/scanner/overview.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scanner/scan.h"
#include "core/scanner/tree.h"
#include "scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::disk_size;
using test::write_bytes;

// Digits are grouped in threes with commas; UINT64_MAX is the widest value, 20 digits in seven
// groups.
TEST(Overview, FormatCount) {
  EXPECT_EQ(format_count(0), "0");
  EXPECT_EQ(format_count(999), "999");
  EXPECT_EQ(format_count(1000), "1,000");
  EXPECT_EQ(format_count(1234567), "1,234,567");
  EXPECT_EQ(format_count(UINT64_MAX), "18,446,744,073,709,551,615");
}

// One home folder that meets every rule, scanned for real.
class OverviewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    h = test::home();
    for (std::string f : {"/Library/Caches/com.a/data", "/Library/Caches/c.db", "/Library/Caches/.npm/x",
                          "/.cache/huggingface/hub/models/m.bin", "/.npm/y", "/Library/Logs/app.log",
                          "/Projects/web/logs/a.log", "/proj/node_modules/a/node_modules/b.js",
                          "/proj/target/CACHEDIR.TAG", "/proj/target/out.o", "/proj/build/x.o", "/notag/target/o",
                          "/.ollama/models/blob", "/Downloads/setup.dmg", "/proj/DOWNLOADS/f", "/MyDownloads/f",
                          "/Applications/Foo.app/Contents/Inner.app/bin", "/Applications/Bar.APP/x",
                          "/Documents/d.txt", "/Desktop/e.txt", "/Pictures/p.jpg", "/plain/f"})
      write_bytes(h + f, 10);
    // Rewriting this file to 9000 bytes makes com.a the largest caches path, so it leads the
    // size-ordered list while the equal-sized entries follow by path text.
    write_bytes(h + "/Library/Caches/com.a/data", 9000);
    // An empty folder adds no bytes but is still listed among the caches paths.
    test::make_dirs(h + "/Library/Caches/emptydir");
    // The scan and sink stay in the fixture, so tests can reopen scan.scan_index after SetUp.
    auto r = run_scan(h, scan, sink);
    ASSERT_TRUE(r.ok()) << r.error();
    summary = *r;
  }
  uint64_t d(const std::string& rel) { return disk_size(h + rel); }
  // Answers nullptr when the overview has no category with that id.
  const Category* cat(const Overview& o, const std::string& id) {
    for (const auto& c : o.categories)
      if (c.id == id) return &c;
    return nullptr;
  }

  std::string h;
  AppScan scan;
  test::CaptureSink sink;
  ScanSummary summary;
};

TEST_F(OverviewFixture, CategoriesOfAHomeFolder) {
  const Overview& o = summary.overview;
  const std::string C = h + "/Library/Caches";
  // Every file below Library/Caches; the caches row counts this subtree once and then .npm again
  // on its own.
  const uint64_t caches_root = d("/Library/Caches/com.a/data") + d("/Library/Caches/c.db") + d("/Library/Caches/.npm/x");

  struct Want {
    std::string id;
    uint64_t bytes;
    uint64_t count;
    std::vector<std::string> paths;
    std::string detail;
  };
  const uint64_t dotcache = d("/.cache/huggingface/hub/models/m.bin");
  // A file below two matching folders counts once for each while only the outer folder is listed:
  // b.js under both node_modules, and m.bin in ai (3 items from two files). proj/build,
  // notag/target, MyDownloads and Bar.APP meet no rule; DOWNLOADS matches whatever its case.
  std::vector<Want> want = {
      // The Caches root counts once with its children as paths; its .npm
      // (and ~/.cache) count again on their own.
      {"caches", caches_root + d("/Library/Caches/.npm/x") + dotcache, 5,
       {C + "/com.a", h + "/.cache", C + "/.npm", C + "/c.db", C + "/emptydir"}, "5 items \u00b7 Browser and app caches"},
      {"logs", d("/Library/Logs/app.log") + d("/Projects/web/logs/a.log"), 2,
       {h + "/Library/Logs/app.log", h + "/Projects/web/logs"}, "2 items \u00b7 Crash reports and old logs"},
      {"developer", 2 * d("/proj/node_modules/a/node_modules/b.js") + d("/proj/target/CACHEDIR.TAG") + d("/proj/target/out.o"),
       4, {h + "/proj/target", h + "/proj/node_modules"}, "4 items \u00b7 Build output and Xcode data"},
      {"ai", d("/.ollama/models/blob") + 2 * dotcache, 3, {h + "/.cache/huggingface/hub", h + "/.ollama"},
       "3 items \u00b7 Ollama, LM Studio, Hugging Face"},
      {"downloads", d("/Downloads/setup.dmg") + d("/proj/DOWNLOADS/f"), 2, {h + "/Downloads", h + "/proj/DOWNLOADS"},
       "2 items \u00b7 Downloads and disk images"},
      {"apps", 2 * d("/Applications/Foo.app/Contents/Inner.app/bin"), 2, {h + "/Applications/Foo.app"},
       "2 apps and app parts"},
      {"documents", d("/Documents/d.txt") + d("/Desktop/e.txt"), 2, {h + "/Desktop", h + "/Documents"}, "2 documents"},
      {"media", d("/Pictures/p.jpg"), 1, {h + "/Pictures"}, "1 photos, videos and songs"},
  };
  // Ties of equal size are ordered by path text.
  std::sort(want[6].paths.begin(), want[6].paths.end());
  // At least nine rows are needed before indexing the eight expected ones and other at index 8.
  ASSERT_GE(o.categories.size(), 9u);
  uint64_t sum = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const Category& c = o.categories[i];
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(c.id, want[i].id);
    EXPECT_EQ(c.sizeOnDisk, want[i].bytes);
    EXPECT_EQ(c.itemCount, want[i].count);
    EXPECT_EQ(c.paths, want[i].paths);
    EXPECT_EQ(c.detail, want[i].detail);
    // Compared exactly, so the percent must come from this same double division by the volume's
    // total bytes.
    EXPECT_EQ(c.percentOfDisk, static_cast<double>(c.sizeOnDisk) / static_cast<double>(summary.volume.totalBytes) * 100);
    sum += c.sizeOnDisk;
  }
  const Category& other = o.categories[8];
  EXPECT_EQ(other.id, "other");
  // Categories can overlap, so their sum may pass the scanned total; other then stays at 0 instead
  // of wrapping.
  EXPECT_EQ(other.sizeOnDisk, sum >= summary.totalOnDisk ? 0 : summary.totalOnDisk - sum);
  // Other's count is every scanned item, not what the categories leave over.
  EXPECT_EQ(other.itemCount, summary.totalItems);
  EXPECT_TRUE(other.paths.empty());
  ASSERT_EQ(o.categories.size(), 10u);
  EXPECT_EQ(o.categories[9].id, "outside");
  // Outside is the volume's used bytes less what the scan found.
  EXPECT_EQ(o.categories[9].sizeOnDisk, summary.volume.usedBytes - summary.totalOnDisk);
  EXPECT_EQ(o.categories[9].detail, "Everything outside the folder you scanned");
  EXPECT_EQ(o.outsideBytes, o.categories[9].sizeOnDisk);
  // Caches and logs make up safeBytes; developer, ai and downloads make up worthBytes; everything
  // else, other and outside included, goes to keptBytes.
  EXPECT_EQ(o.safeBytes, want[0].bytes + want[1].bytes);
  EXPECT_EQ(o.worthBytes, want[2].bytes + want[3].bytes + want[4].bytes);
  EXPECT_EQ(o.keptBytes, want[5].bytes + want[6].bytes + want[7].bytes + other.sizeOnDisk + o.outsideBytes);
}

TEST_F(OverviewFixture, PercentFallsBackWithoutVolumeFigures) {
  Held index_held(scan.scan_index);
  const ScanIndex& index = *index_held;
  // With zero volume figures the percent falls back to the scanned total as its base.
  Overview o = build_overview(index, h, 0, 0);
  ASSERT_EQ(o.categories.size(), 9u);  // no outside category
  EXPECT_EQ(o.outsideBytes, 0u);
  EXPECT_EQ(o.categories[0].percentOfDisk,
            static_cast<double>(o.categories[0].sizeOnDisk) / static_cast<double>(summary.totalOnDisk) * 100);
  // Used space equal to the scanned size: no outside category either.
  EXPECT_EQ(build_overview(index, h, 0, summary.totalOnDisk).categories.size(), 9u);

  // Without the root's node: percent is bytes x 100, other is 0, outside all.
  Overview none = build_overview(index, h + "/not-there", 0, 5000);
  const Category* other = cat(none, "other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->sizeOnDisk, 0u);
  EXPECT_EQ(other->itemCount, 0u);
  EXPECT_EQ(none.categories[0].percentOfDisk, static_cast<double>(none.categories[0].sizeOnDisk) * 100);
  // Nothing was found below the missing root, so all 5000 used bytes are outside.
  EXPECT_EQ(none.outsideBytes, 5000u);
}

TEST(Overview, NoRuleMetListsTheKeptCategories) {
  write_bytes(test::scratch() + "/plain/a/f", 10);
  write_bytes(test::scratch() + "/plain/build/x.o", 10);
  write_bytes(test::scratch() + "/plain/target/CACHEDIR.TAG", 10);  // not below /users/
  AppScan scan;
  test::CaptureSink sink;
  ScanSummary s = *run_scan(test::scratch() + "/plain", scan, sink);
  std::vector<std::string> ids;
  for (const auto& c : s.overview.categories) ids.push_back(c.id);
  // Rule categories that meet nothing are dropped, but apps, documents and media stay listed at
  // zero, followed by other and outside.
  EXPECT_EQ(ids, (std::vector<std::string>{"apps", "documents", "media", "other", "outside"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.overview.categories[i].sizeOnDisk, 0u);
    EXPECT_EQ(s.overview.categories[i].itemCount, 0u);
    EXPECT_EQ(s.overview.categories[i].percentOfDisk, 0.0);
  }
  EXPECT_EQ(s.overview.categories[1].detail, "0 documents");
  // Other takes every scanned byte, and its detail counts the three files.
  EXPECT_EQ(s.overview.categories[3].sizeOnDisk, s.totalOnDisk);
  EXPECT_EQ(s.overview.categories[3].itemCount, 3u);
  EXPECT_EQ(s.overview.categories[3].detail, "3 files");
}

// Folders that a rule meets through what lies above them, or through a name
// that is not plain ASCII, are classified as much as the plain ones.
TEST(Overview, RulesMeetFoldersByTheirPlaceAndByUnicodeNames) {
  const std::string root = test::scratch() + "/m";
  // Each file reaches a category only through its place or name: Hub-x below Models/HuggingFace, a
  // documents folder whose name holds a non-ASCII letter, a PhotosLibrary suffix, and X.app below
  // a folder named Applications.
  for (std::string f : {"/Models/HuggingFace/Hub-x/deep/w.bin", "/DES\u212ATOP/e.txt", "/Shots.PhotosLibrary/p",
                        "/Apps/Applications/X.app/bin", "/plain/f"})
    write_bytes(root + f, 10);
  AppScan scan;
  test::CaptureSink sink;
  ScanSummary s = *run_scan(root, scan, sink);
  std::map<std::string, std::pair<uint64_t, std::vector<std::string>>> got;
  for (const auto& c : s.overview.categories) got[c.id] = {c.itemCount, c.paths};
  using Want = std::pair<uint64_t, std::vector<std::string>>;
  // w.bin counts twice, yet only the outer matched folder Hub-x is listed.
  EXPECT_EQ(got["ai"], (Want{2, {root + "/Models/HuggingFace/Hub-x"}}));
  EXPECT_EQ(got["documents"], (Want{1, {root + "/DES\u212ATOP"}}));
  EXPECT_EQ(got["media"], (Want{1, {root + "/Shots.PhotosLibrary"}}));
  EXPECT_EQ(got["apps"], (Want{1, {root + "/Apps/Applications/X.app"}}));

  // Below a root whose own path holds the text, every folder is met.
  const std::string hub = test::scratch() + "/cache/huggingface/hub";
  write_bytes(hub + "/a/f", 10);
  write_bytes(hub + "/a/b/g", 10);
  // Rescanning with the same AppScan replaces what the first scan left.
  ScanSummary h = *run_scan(hub, scan, sink);
  ASSERT_EQ(h.overview.categories[0].id, "ai");
  // Both a and a/b match, so g counts under each: three items from two files, with only a listed.
  EXPECT_EQ(h.overview.categories[0].itemCount, 3u);
  EXPECT_EQ(h.overview.categories[0].paths, (std::vector<std::string>{hub + "/a"}));
}

// 150 matching folders: the 100 largest are listed, equal sizes by path text.
TEST(Overview, PathsAreCutAtOneHundred) {
  const std::string root = test::scratch() + "/many";
  // The first 20 folders hold 20000-byte files and lead the list; the other 130 tie and sort by
  // path text, which for four-digit names from 1000 is numeric order, so p1000 to p1099 are
  // listed.
  for (int i = 0; i < 150; ++i) write_bytes(root + "/p" + std::to_string(1000 + i) + "/logs/f", i < 20 ? 20000 : 10);
  AppScan scan;
  test::CaptureSink sink;
  ScanSummary s = *run_scan(root, scan, sink);
  const Category& logs = s.overview.categories[0];
  ASSERT_EQ(logs.id, "logs");
  EXPECT_EQ(logs.itemCount, 150u);
  ASSERT_EQ(logs.paths.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(logs.paths[i], root + "/p" + std::to_string(1000 + i) + "/logs");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Sparse files can claim lengths near 2^63: the tallies stop at 2^64-1.
TEST(Overview, TalliesSaturate) {
  auto tree = std::make_shared<PathTree>("/sat");
  // Ids follow add order: 0 is the root, then a, a/Caches, b, b/logs, b/Caches.
  NodeId a = tree->add(0, "a", 0), ca = tree->add(a, "Caches", 0);
  NodeId b = tree->add(0, "b", 0), cb = tree->add(b, "logs", 0), cb2 = tree->add(b, "Caches", 0);
  // Links each node under its parent, chained after a or cb, or kNoNode when it is the first
  // child.
  tree->append_child(0, a, kNoNode);
  tree->append_child(0, b, a);
  tree->append_child(a, ca, kNoNode);
  tree->append_child(b, cb, kNoNode);
  tree->append_child(b, cb2, cb);
  // The lookup table is built only after every link is in place, so find can resolve paths.
  tree->build_table();
  ChunkedVector<uint8_t> flags;
  const uint64_t big = uint64_t{1} << 63;
  NodeId id = 0;
  // The root gets UINT64_MAX and the other five 2^63; the two Caches folders sum to 2^64, one past
  // the largest value.
  for (uint64_t size : {UINT64_MAX, big, big, big, big, big}) {
    NodeValues& n = tree->values_mut(id++);
    n.sizeOnDisk = n.logicalSize = size;
    n.set_itemCount(UINT64_MAX);
    flags.push_back(IndexNode::kIsDir | IndexNode::kInIndex | IndexNode::kLinked);
  }
  ScanIndex index(tree, "sat", std::move(flags));
  EXPECT_EQ(index.find("/sat/b/Caches"), cb2);
  // Used bytes equal the root's size, so no outside row is produced.
  Overview o = build_overview(index, "/sat", 0, UINT64_MAX);
  ASSERT_EQ(o.categories[0].id, "caches");
  EXPECT_EQ(o.categories[0].sizeOnDisk, UINT64_MAX);
  EXPECT_EQ(o.categories[0].itemCount, UINT64_MAX);
  EXPECT_EQ(o.categories[0].detail, "18,446,744,073,709,551,615 items \u00b7 Browser and app caches");
  EXPECT_EQ(o.safeBytes, UINT64_MAX);
  const Category* other = nullptr;
  for (const auto& c : o.categories)
    if (c.id == "other") other = &c;
  ASSERT_TRUE(other);
  // The caches row alone reaches the root's size, so nothing is left over for other.
  EXPECT_EQ(other->sizeOnDisk, 0u);
  EXPECT_EQ(o.categories.back().id, "other");  // used space equals the root's size: no outside
}

}  // namespace
}  // namespace qv
