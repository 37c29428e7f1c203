// File search: query parsing, kinds, scores and order, limits, the hit stop,
// and the search text after removals. Most cases run on a flat list built in
// memory (exact sizes, any number of entries); one scans real files.

#include "core/scanner/find.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scanner/scan.h"
#include "core/scanner/tree.h"
#include "core/base/util.h"
#include "scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

const std::string kRoot = "/r";

struct Item {
  std::string rel;  // below kRoot; parents come first
  bool dir = false;
  uint64_t size = 0;
};

// Installs a flat list (and a matching tree) of the items, in the given order.
void install(AppScan& scan, const std::vector<Item>& items) {
  auto tree = std::make_shared<PathTree>(kRoot);
  NamedFindList find(tree);
  std::map<std::string, NodeId> ids{{"", 0}};
  std::map<NodeId, NodeId> last;
  for (const auto& it : items) {
    size_t slash = it.rel.rfind('/');
    std::string parent = slash == std::string::npos ? "" : it.rel.substr(0, slash);
    std::string name = slash == std::string::npos ? it.rel : it.rel.substr(slash + 1);
    NodeId p = ids.at(parent);
    NodeId id = tree->add(p, name, 0);
    tree->append_child(p, id, last.count(p) ? last[p] : kNoNode);
    last[p] = id;
    ids[it.rel] = id;
    NodeValues& v = tree->values_mut(id);
    v.logicalSize = v.sizeOnDisk = it.size;
    v.modified = 1700000000;
    FindEntry e;
    e.node = id;
    e.isDir = it.dir;
    find.push_back(e, to_lower_unicode(name));
  }
  tree->build_table();
  *Held(scan.find_index) = std::move(find);
}

std::vector<std::string> rels(const std::vector<TreeNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.path.substr(kRoot.size() + 1));
  return out;
}

TEST(FindQuery, Parsing) {
  struct Case {
    std::string query;
    std::string needle;
    std::optional<std::string> ext;
  };
  const Case cases[] = {
      {"EXT:.PDF report", "report", "pdf"},
      {"ext:pdf ext:doc", "", "doc"},
      {"ext:", "", std::nullopt},
      {"ext:...", "", std::nullopt},
      {"ext:pdf ext:", "", "pdf"},        // an empty extension term leaves the filter alone
      {"  annual \t report  ", "annual report", std::nullopt},
      {"annual\u00a0report", "annual report", std::nullopt},  // no-break space
      {"annual\u2003\u3000report", "annual report", std::nullopt},
      {"ÄRGER Über", "ärger über", std::nullopt},
      {"İstanbul", "i\u0307stanbul", std::nullopt},  // the full mapping: i and a combining dot
      {"next:pdf", "next:pdf", std::nullopt},
      {"ext:tar.gz", "", "tar.gz"},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    FindQuery q = parse_find_query(c.query, std::nullopt);
    EXPECT_EQ(q.needle, c.needle) << c.query;
    EXPECT_EQ(q.ext, c.ext) << c.query;
    EXPECT_FALSE(q.kind) << c.query;
  }
  EXPECT_EQ(parse_find_query("", "Images").kind, "images");
  EXPECT_EQ(parse_find_query("", "").kind, "");
}

// One list for the query table: sizes chosen so that every order is decided.
std::vector<Item> sample() {
  return {
      {"Budget", true, 300},
      {"Budget/Budget", false, 100},
      {"Budget/Budget2024.xlsx", false, 50},
      {"Budget/old budget.txt", false, 70},
      {"docs", true, 5000},
      {"docs/Annual Report.pdf", false, 900},
      {"docs/Annual  Report.pdf", false, 800},
      {"docs/report.pdf", true, 0},
      {"docs/Quarterly REPORT.PDF", false, 700},
      {"docs/photo.JPG", false, 600},
      {"docs/movie.mkv", false, 500},
      {"docs/main.cpp", false, 400},
      {"docs/backup.tar.gz", false, 200},
      {"docs/.pdf", false, 10},
      {"docs/İSTANBUL.txt", false, 20},
  };
}

TEST(Find, QueriesKindsAndOrder) {
  AppScan scan;
  install(scan, sample());
  struct Case {
    std::string query;
    std::optional<std::string> kind;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      // exact (file 1001, folder 1000), begins with (501), contains (101)
      {"budget", std::nullopt, {"Budget/Budget", "Budget", "Budget/Budget2024.xlsx", "Budget/old budget.txt"}},
      {"EXT:.PDF report", std::nullopt, {"docs/Annual Report.pdf", "docs/Annual  Report.pdf", "docs/Quarterly REPORT.PDF"}},
      {"annual report", std::nullopt, {"docs/Annual Report.pdf"}},
      {"annual\u00a0 report", std::nullopt, {"docs/Annual Report.pdf"}},
      {"ext:pdf ext:doc", std::nullopt, {}},
      {"ext:pdf", "images", {}},
      {"ext:gz", std::nullopt, {"docs/backup.tar.gz"}},
      {"ext:tar.gz", std::nullopt, {}},
      {"ext:jpg", std::nullopt, {"docs/photo.JPG"}},
      {"", "Images", {"docs/photo.JPG"}},
      {"", "videos", {"docs/movie.mkv"}},
      {"", "code", {"docs/main.cpp"}},
      {"", "archives", {"docs/backup.tar.gz"}},
      {"", "documents",
       {"docs/Annual Report.pdf", "docs/Annual  Report.pdf", "docs/Quarterly REPORT.PDF", "Budget/old budget.txt",
        "Budget/Budget2024.xlsx", "docs/İSTANBUL.txt"}},
      {"", "folders", {"docs", "Budget", "docs/report.pdf"}},
      {"report", "folders", {"docs/report.pdf"}},
      // a kind that names no kind filters nothing: files (51) by size, then folders (50)
      {"", "all",
       {"docs/Annual Report.pdf", "docs/Annual  Report.pdf", "docs/Quarterly REPORT.PDF", "docs/photo.JPG",
        "docs/movie.mkv", "docs/main.cpp", "docs/backup.tar.gz", "Budget/Budget", "Budget/old budget.txt",
        "Budget/Budget2024.xlsx", "docs/İSTANBUL.txt", "docs/.pdf", "docs", "Budget", "docs/report.pdf"}},
      {"", "", {"docs/Annual Report.pdf", "docs/Annual  Report.pdf", "docs/Quarterly REPORT.PDF", "docs/photo.JPG",
                "docs/movie.mkv", "docs/main.cpp", "docs/backup.tar.gz", "Budget/Budget", "Budget/old budget.txt",
                "Budget/Budget2024.xlsx", "docs/İSTANBUL.txt", "docs/.pdf", "docs", "Budget", "docs/report.pdf"}},
      {"İstanbul", std::nullopt, {"docs/İSTANBUL.txt"}},
      {".pdf", std::nullopt,
       {"docs/.pdf", "docs/Annual Report.pdf", "docs/Annual  Report.pdf", "docs/Quarterly REPORT.PDF",
        "docs/report.pdf"}},
      {"", std::nullopt, {}},
      {" \t\u00a0", std::nullopt, {}},
      {"ext:", std::nullopt, {}},
      {"ext:..", std::nullopt, {}},
      {"nothing", std::nullopt, {}},
      {std::string("a\0b", 3), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> kind;
    if (c.kind) kind = *c.kind;
    EXPECT_EQ(rels(find_matches(scan, c.query, std::nullopt, kind)), c.hits) << c.query << " / " << c.kind.value_or("-");
  }
  EXPECT_EQ(find_index_count(scan), sample().size());
}

TEST(Find, AnswerRecords) {
  AppScan scan;
  install(scan, sample());
  auto hits = find_matches(scan, "budget", std::nullopt, std::nullopt);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(write_tree_nodes({hits[0], hits[1]}),
            R"([{"path":"/r/Budget/Budget","name":"Budget","isDir":false,"logicalSize":100,"sizeOnDisk":100,"itemCount":1,"modified":1700000000,"childCount":0},)"
            R"({"path":"/r/Budget","name":"Budget","isDir":true,"logicalSize":300,"sizeOnDisk":300,"itemCount":0,"modified":1700000000,"childCount":0}])");
}

TEST(Find, Limits) {
  std::vector<Item> items;
  for (int i = 0; i < 2100; ++i) items.push_back({"n" + std::to_string(i), false, static_cast<uint64_t>(i)});
  AppScan scan;
  install(scan, items);
  const std::pair<std::optional<uint64_t>, size_t> cases[] = {
      {0, 1}, {1, 1}, {7, 7}, {2000, 2000}, {5000, 2000}, {std::nullopt, 500}};
  for (auto [limit, n] : cases) {
    auto hits = find_matches(scan, "n", limit, std::nullopt);
    ASSERT_EQ(hits.size(), n) << limit.value_or(999999);
    EXPECT_EQ(hits[0].name, "n2099");  // all begin with "n": the largest first
  }
}

// Matching stops after 50,000 hits in walk order: a better hit further on is
// never seen. The list spans several search chunks and text blocks, searched
// on the pool (hence "Scan" in the name, which keeps it out of the TSan run).
TEST(Find, StopsAfterFiftyThousandHitsInScanOrder) {
  const std::string pad(30, 'x');
  std::vector<Item> items;
  items.push_back({"d", true, 0});
  for (int i = 0; i < 60000; ++i) items.push_back({"d/q" + std::to_string(i) + pad, false, static_cast<uint64_t>(i)});
  items.push_back({"d/q", false, uint64_t{1} << 40});  // the exact match, and the largest, after the stop
  AppScan scan;
  install(scan, items);
  // Every file begins with "q" (501); of the first 50,000 the largest is q49999.
  auto hits = find_matches(scan, "q", 2000, std::nullopt);
  ASSERT_EQ(hits.size(), 2000u);
  EXPECT_EQ(hits[0].name, "q49999" + pad);
  EXPECT_EQ(hits[1999].name, "q48000" + pad);
  // The folder d is the first of the 50,000; the files follow it up to q49998.
  hits = find_matches(scan, "", 1, "all");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, "q49998" + pad);
  // Without the stop in reach, the exact match comes first.
  hits = find_matches(scan, "q", 1, "all");
  EXPECT_EQ(hits[0].name, "q49999" + pad);
  hits = find_matches(scan, "q5999", 1, std::nullopt);
  EXPECT_EQ(hits[0].name, "q59999" + pad);
}

TEST(Find, RemovedEntriesLeaveNoHits) {
  AppScan scan;
  install(scan, sample());
  {
    Held held(scan.find_index);
    NamedFindList& find = held->ensure_named();
    find.retain([&](const FindEntry& e) { return find.name(e) != "Budget2024.xlsx" && find.name(e) != "docs"; });
  }
  EXPECT_EQ(rels(find_matches(scan, "budget", std::nullopt, std::nullopt)),
            (std::vector<std::string>{"Budget/Budget", "Budget", "Budget/old budget.txt"}));
  EXPECT_EQ(rels(find_matches(scan, "2024", std::nullopt, std::nullopt)), std::vector<std::string>{});
  EXPECT_EQ(rels(find_matches(scan, "ext:xlsx", std::nullopt, std::nullopt)), std::vector<std::string>{});
  EXPECT_EQ(rels(find_matches(scan, "doc", std::nullopt, std::nullopt)), std::vector<std::string>{});
  EXPECT_EQ(find_index_count(scan), sample().size() - 2);
}

TEST(Find, ScannedFolder) {
  AppScan scan;
  EXPECT_TRUE(find_matches(scan, "a", std::nullopt, std::nullopt).empty());
  EXPECT_EQ(find_index_count(scan), 0u);
  const std::string root = test::scratch() + "/s";
  test::write_bytes(root + "/İSTANBUL.txt", 10);
  test::write_bytes(root + "/Sub/Notes.MD", 10);
  test::write_bytes(root + "/bad\xff" "name.txt", 10);
  test::CaptureSink sink;
  auto r = run_scan(root, scan, sink);
  ASSERT_TRUE(r) << r.error();
  auto hits = find_matches(scan, "İstanbul", std::nullopt, std::nullopt);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, root + "/İSTANBUL.txt");
  hits = find_matches(scan, "", std::nullopt, "documents");
  ASSERT_EQ(hits.size(), 2u);  // the name that is not UTF-8 has no extension
  // It is found by its repaired text, and answered under its own bytes.
  hits = find_matches(scan, "bad\uFFFDname", std::nullopt, std::nullopt);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, root + "/bad\xff" "name.txt");
  EXPECT_EQ(hits[0].name, "bad\xff" "name.txt");
  EXPECT_EQ(find_index_count(scan), 4u);
}

void set_mtime(const std::string& path, int64_t t) {
  const struct timespec ts[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A record answers the time the walk saw for the entry itself: a folder's own
// (the index answers its subtree's newest), and each of two names that
// repair to one text its own; also after a removal.
TEST(Find, RecordsAnswerTheirOwnTimes) {
  AppScan scan;
  const std::string root = test::scratch() + "/t";
  test::write_bytes(root + "/gone/a.txt", 10);
  test::write_bytes(root + "/dir/f.txt", 10);
  test::write_bytes(root + "/x\xff.txt", 10);
  test::write_bytes(root + "/x\xfe.txt", 20);
  set_mtime(root + "/gone/a.txt", 1500);
  set_mtime(root + "/gone", 1000);
  set_mtime(root + "/dir/f.txt", 2000);
  set_mtime(root + "/dir", 1000);
  set_mtime(root + "/x\xff.txt", 3000);
  set_mtime(root + "/x\xfe.txt", 4000);
  test::CaptureSink sink;
  ASSERT_TRUE(run_scan(root, scan, sink));
  auto check = [&] {
    auto hits = find_matches(scan, "dir", std::nullopt, std::nullopt);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].modified, 1000);
    EXPECT_EQ(lookup_node(scan, root + "/dir")->modified, 2000);
    std::multiset<int64_t> times;
    for (const auto& h : find_matches(scan, ".", std::nullopt, std::nullopt))
      if (utf8_lossy(h.path) == root + "/x\uFFFD.txt") times.insert(h.modified.value_or(-1));
    EXPECT_EQ(times, (std::multiset<int64_t>{3000, 4000}));
  };
  check();
  prune_removed_paths(scan, {root + "/gone"});
  EXPECT_TRUE(find_matches(scan, "a.txt", std::nullopt, std::nullopt).empty());
  check();
}

// Children of a folder with few of them are found in its children list,
// those of a large one in the table; a node in no list (a place made for an
// entry whose own folder could not be read) is found as well.
TEST(PathTree, FindThroughListsAndTable) {
  for (bool later : {false, true}) {
    for (std::string rk : {"/", "/big"}) {
      PathTree tree(rk);
      const std::string base = rk == "/" ? "" : rk;
      std::vector<std::string> keys;
      NodeId last = kNoNode;
      std::vector<NodeId> ids;
      for (int i = 0; i < 40; ++i) {
        NodeId id = tree.add(0, "c" + std::to_string(i), 0);
        tree.append_child(0, id, last);
        last = id;
        ids.push_back(id);
      }
      NodeId small = ids[5], l2 = kNoNode;
      for (std::string n : {"ab", "ac", "abc"}) {
        NodeId id = tree.add(small, n, 0);
        tree.append_child(small, id, l2);
        l2 = id;
      }
      const NodeId place = tree.add(small, "place", 0);
      const NodeId deep = tree.add(place, "in", 0);
      tree.append_child(place, deep, kNoNode);
      const NodeId loose = tree.add(0, "loose", 0);
      if (later) tree.table_later();
      else tree.build_table();
      for (NodeId id = 0; id < tree.size(); ++id) EXPECT_EQ(tree.find(tree.path(id)), id) << tree.path(id);
      EXPECT_EQ(tree.find(base + "/c5/place/in"), deep);
      EXPECT_EQ(tree.find(base + "/loose"), loose);
      for (std::string miss : {"/c40", "/c5/a", "/c5/abd", "/c5/placeX", "/c6/ab", "/loose/x", "/c5//ab"})
        EXPECT_EQ(tree.find(base + miss), kNoNode) << miss;
    }
  }
}

// The scan names its entries after the walk, in parallel parts; the result
// must read as naming them one by one would: the same lower-cased names,
// extensions and kinds, and names stored in entry order.
TEST(FindList, NamingAfterTheWalkReadsAsNamingOneByOne) {
  auto tree = std::make_shared<PathTree>(kRoot);
  NamedFindList one(tree);
  FindList parts(tree);
  const std::string names[] = {"photo.JPG", "notes.txt", "\u00c4rger.PDF", "Archive.tar.GZ", ".profile",
                               "README", std::string(200, 'q') + ".Md", "\u0130stanbul.mov"};
  NodeId folder = 0;
  for (int i = 0; i < 100000; ++i) {
    const bool dir = i % 50 == 0;
    const bool invalid = i % 997 == 0;
    std::string name = names[i % std::size(names)] + std::to_string(i % 7);
    if (dir) name = "Folder.D" + std::to_string(i);
    const NodeId id = tree->add(folder, name, invalid ? kNameInvalid : 0);
    if (dir) folder = id;
    FindEntry e;
    e.node = id;
    e.isDir = dir;
    one.push_back(e, to_lower_unicode(name));
    parts.push_unnamed(e);
  }
  const NamedFindList& named = parts.ensure_named();
  ASSERT_EQ(named.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(named.name_lower(i), one.name_lower(i)) << i;
    ASSERT_EQ(named.ext(i), one.ext(i)) << i;
    ASSERT_EQ(named[i].kind, one[i].kind) << i;
    if (i > 0) {
      ASSERT_LT(named.start(i - 1), named.start(i)) << i;
    }
  }
  EXPECT_EQ(named.name_lower(997), to_lower_unicode(names[997 % std::size(names)] + std::to_string(997 % 7)));
  EXPECT_EQ(named.ext(997), "");
}

}  // namespace
}  // namespace qv
