// Category items, safe staging, search and snapshots of a scanned home folder
// through the harness: the texts the page receives, byte for byte, and the
// text of snapshots.json.

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scanner/scan_fixture.h"
#include "support/harness_client.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::disk_size;
using test::Harness;
using test::OJson;
using test::write_bytes;

// Returns only the whole seconds of the modification time, and uses lstat, so for a symlink it is
// the link's own time; the expected "modified" fields are built from this value.
int64_t mtime(const std::string& p) {
  struct stat st;
  ::lstat(p.c_str(), &st);
  return st.st_mtim.tv_sec;
}

// Decimal text for the size fields, so the expected JSON can be compared with the answer as plain
// strings.
std::string num(uint64_t n) { return std::to_string(n); }

// A file's TreeNode as the search answers it.
std::string hit(const std::string& path, const std::string& name) {
  // The answer is compared as a string, so this key order, the absence of spaces, itemCount 1 and
  // childCount 0 for a file must match exactly; path and name go in unescaped, so only names that
  // need no JSON escapes can be used here.
  return R"({"path":")" + path + R"(","name":")" + name + R"(","isDir":false,"logicalSize":)" + num(test::length_of(path)) +
         R"(,"sizeOnDisk":)" + num(disk_size(path)) + R"(,"itemCount":1,"modified":)" + std::to_string(mtime(path)) +
         R"(,"childCount":0})";
}

// Before each test this builds a small home tree, records what a walk of it sees, starts a harness
// with a fixed time zone and runs one full scan.
class ScannedHomeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected paths are built from the resolved home folder, so a symlink in the temporary
    // location does not show up as a difference in the compared texts.
    h = test::real_path(test::home());
    // Each file serves a check: two caches for the caches category, a file and a folder both named
    // Budget plus Budget2024.xlsx for case-insensitive name search, and an upper-case .JPG for the
    // images kind.
    write_bytes(h + "/Library/Caches/app/blob", 10000);
    write_bytes(h + "/Library/Caches/big.db", 30000);
    write_bytes(h + "/Docs/Budget", 10);
    write_bytes(h + "/Budget/notes.txt", 20);
    write_bytes(h + "/Budget2024.xlsx", 5000);
    write_bytes(h + "/Pictures/photo.JPG", 100);
    // The number of entries collected here is what find_index_count must report after the first
    // scan.
    test::walk_order(h, order);
    test::HarnessOptions o;
    // A POSIX zone nine hours east of UTC with no daylight saving, so the default snapshot name
    // can be rebuilt from createdAt in the Snapshots test.
    o.env["TZ"] = "JST-9";
    hs = std::make_unique<Harness>(o);
    scan();
  }
  // An ASSERT here returns only from this helper; in SetUp gtest then skips the test body, but the
  // later call in Snapshots lets that test continue after a failed scan.
  void scan() {
    ASSERT_TRUE(hs->call("start_scan").ok);
    ASSERT_TRUE(hs->wait_event("scan-complete"));
  }

  std::string h;
  std::vector<std::string> order;  // what the first scan sees
  std::unique_ptr<Harness> hs;
};

TEST_F(ScannedHomeSearch, FindFiles) {
  EXPECT_EQ(hs->call("find_index_count").raw, num(order.size()));

  // The search answers a directory with itemCount 0 and childCount 0 even though it holds
  // notes.txt; its logicalSize of 20 is the size of that file.
  const std::string folder = R"({"path":")" + h + R"(/Budget","name":"Budget","isDir":true,"logicalSize":20,"sizeOnDisk":)" +
                             num(disk_size(h + "/Budget/notes.txt")) + R"(,"itemCount":0,"modified":)" +
                             std::to_string(mtime(h + "/Budget")) + R"(,"childCount":0})";
  // Null limit and kind count as absent. Only names are matched, without regard to case:
  // notes.txt, whose path contains Budget but whose name does not, is not a hit.
  auto a = hs->call("find_files", {{"query", "BUDGET"}, {"limit", nullptr}, {"kind", nullptr}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.raw, "[" + hit(h + "/Docs/Budget", "Budget") + "," + folder + "," +
                       hit(h + "/Budget2024.xlsx", "Budget2024.xlsx") + "]");
  // A limit of 0 still yields one hit, the first one in the order seen above.
  EXPECT_EQ(hs->call("find_files", {{"query", "budget"}, {"limit", 0}}).raw, "[" + hit(h + "/Docs/Budget", "Budget") + "]");
  // An empty query together with a kind matches on the kind alone, and the upper-case extension
  // still counts as an image.
  EXPECT_EQ(hs->call("find_files", {{"query", ""}, {"limit", 500}, {"kind", "images"}}).raw,
            "[" + hit(h + "/Pictures/photo.JPG", "photo.JPG") + "]");
  // A query of only whitespace, with no kind, finds nothing.
  EXPECT_EQ(hs->call("find_files", {{"query", " \t"}}).raw, "[]");
  EXPECT_EQ(hs->call("find_files", {{"limit", 5}}).error,
            "invalid args `query` for command `find_files`: command find_files missing required key query");
  // Only the prefix is compared, because the rest of the message describes the negative number.
  EXPECT_EQ(hs->call("find_files", {{"query", "x"}, {"limit", -1}}).error.substr(0, 45),
            "invalid args `limit` for command `find_files`");
}

TEST_F(ScannedHomeSearch, CategoryItemsAndSafeStaging) {
  const std::string c = h + "/Library/Caches";
  auto items = hs->call("get_category_items", {{"categoryId", "caches"}});
  ASSERT_TRUE(items.ok) << items.error;
  const uint64_t app = disk_size(c + "/app/blob"), big = disk_size(c + "/big.db");
  // A folder's modified time is the later of its own time and that of its file, and here it counts
  // one item and one child.
  const std::string app_node = R"({"path":")" + c + R"(/app","name":"app","isDir":true,"logicalSize":10000,"sizeOnDisk":)" +
                               num(app) + R"(,"itemCount":1,"modified":)" +
                               std::to_string(std::max(mtime(c + "/app"), mtime(c + "/app/blob"))) +
                               R"(,"childCount":1})";
  // sizeOnDisk and overviewSize are both the sum of the two entries, and here big.db (30000 bytes)
  // is listed before app (10000 bytes).
  EXPECT_EQ(items.raw, R"({"id":"caches","title":"Caches","detail":"2 items · Browser and app caches","bucket":"safe",)"
                       R"("color":"#FF9F0A","sizeOnDisk":)" + num(app + big) + R"(,"overviewSize":)" + num(app + big) +
                           R"(,"itemCount":2,"items":[)" + hit(c + "/big.db", "big.db") + "," + app_node + "]}");
  EXPECT_EQ(hs->call("get_category_items", {{"categoryId", "logs"}}).error, "Unknown category: logs");
  EXPECT_EQ(hs->call("get_category_items").error,
            "invalid args `categoryId` for command `get_category_items`: command get_category_items missing "
            "required key categoryId");

  // The staged list keeps the category's order, and every entry is marked with source "overview".
  const std::string staged = R"([{"path":")" + c + R"(/big.db","name":"big.db","sizeOnDisk":)" + num(big) +
                             R"(,"source":"overview"},{"path":")" + c + R"(/app","name":"app","sizeOnDisk":)" + num(app) +
                             R"(,"source":"overview"}])";
  EXPECT_EQ(hs->call("stage_safe_clear").raw, staged);
  // Staging a second time gives the same list rather than duplicating the entries.
  EXPECT_EQ(hs->call("stage_safe_clear").raw, staged);
  EXPECT_EQ(hs->call("get_staged").raw, staged);
}

// The indented text of one snapshot in snapshots.json, at the depth of an
// element of "items".
std::string pretty_snapshot(const OJson& s) {
  // Rebuilds the file's layout: two spaces per level with the snapshot at four; numbers go through
  // dump so they keep their JSON form, and strings go in unescaped.
  std::string out = "    {\n      \"id\": \"" + s["id"].get<std::string>() + "\",\n      \"name\": \"" +
                    s["name"].get<std::string>() + "\",\n      \"root\": \"" + s["root"].get<std::string>() +
                    "\",\n      \"createdAt\": " + s["createdAt"].dump() + ",\n      \"totalOnDisk\": " +
                    s["totalOnDisk"].dump() + ",\n      \"folders\": [";
  bool first = true;
  for (const auto& f : s["folders"]) {
    // The first folder gets only a newline and each later one a comma first; with no folders the
    // array comes out as "[\n      ]".
    out += first ? "\n" : ",\n";
    first = false;
    out += "        {\n          \"path\": \"" + f["path"].get<std::string>() + "\",\n          \"name\": \"" +
           f["name"].get<std::string>() + "\",\n          \"sizeOnDisk\": " + f["sizeOnDisk"].dump() +
           ",\n          \"itemCount\": " + f["itemCount"].dump() + "\n        }";
  }
  return out + "\n      ]\n    }";
}

TEST_F(ScannedHomeSearch, Snapshots) {
  EXPECT_EQ(hs->call("list_snapshots").raw, "[]");
  // A null name makes the harness choose the default, time-stamped name.
  auto saved = hs->call("save_snapshot", {{"name", nullptr}});
  ASSERT_TRUE(saved.ok) << saved.error;
  const OJson& s = saved.value;

  // The root entry, then the child folders as get_children answers them.
  auto summary = hs->call("get_snapshot").value;
  // The saved folder list is the root, carrying the scan's total size and item count, followed by
  // the directories directly under it.
  std::string folders = R"({"path":")" + h + "\",\"name\":\"Home (alice)\",\"sizeOnDisk\":" +
                        summary["totalOnDisk"].dump() + R"(,"itemCount":)" + summary["totalItems"].dump() + "}";
  // Only directories are saved, so top-level files such as Budget2024.xlsx are left out.
  for (const auto& n : hs->call("get_children", {{"path", h}}).value)
    if (n["isDir"].get<bool>())
      folders += R"(,{"path":")" + n["path"].get<std::string>() + R"(","name":")" + n["name"].get<std::string>() +
                 R"(","sizeOnDisk":)" + n["sizeOnDisk"].dump() + R"(,"itemCount":)" + n["itemCount"].dump() + "}";
  // Adding nine hours and formatting with gmtime_r gives the time in the harness's zone, whatever
  // the test process's own zone is; for example, createdAt 0 would give the suffix 19700101-0900.
  time_t local = static_cast<time_t>(s["createdAt"].get<int64_t>() + 9 * 3600);
  struct tm tm {};
  ::gmtime_r(&local, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "alice-%Y%m%d-%H%M", &tm);
  const std::string id = s["id"];
  EXPECT_EQ(saved.raw, R"({"id":")" + id + R"(","name":")" + stamp + R"(","root":")" + h + R"(","createdAt":)" +
                           s["createdAt"].dump() + R"(,"totalOnDisk":)" + summary["totalOnDisk"].dump() +
                           R"(,"folders":[)" + folders + "]}");
  EXPECT_EQ(hs->call("list_snapshots").raw, "[" + saved.raw + "]");

  const std::string file = h + "/Library/Application Support/Quorvanta/snapshots.json";
  // The file is pretty-printed, has no trailing newline, and holds the snapshot exactly as it was
  // answered.
  EXPECT_EQ(test::read_text(file), "{\n  \"items\": [\n" + pretty_snapshot(s) + "\n  ]\n}");
  // An empty name is kept as it is, not replaced by the default, and the newer snapshot comes
  // first in the file.
  auto second = hs->call("save_snapshot", {{"name", ""}});
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.value["name"], "");
  EXPECT_EQ(test::read_text(file),
            "{\n  \"items\": [\n" + pretty_snapshot(second.value) + ",\n" + pretty_snapshot(s) + "\n  ]\n}");

  EXPECT_EQ(hs->call("compare_snapshots", {{"aId", id}, {"bId", id}}).raw,
            R"({"aId":")" + id + R"(","bId":")" + id + R"(","grew":[],"shrank":[]})");
  EXPECT_EQ(hs->call("compare_snapshots", {{"aId", "x"}, {"bId", id}}).error, "Snapshot A not found");
  EXPECT_EQ(hs->call("compare_snapshots", {{"aId", id}, {"bId", "x"}}).error, "Snapshot B not found");
  EXPECT_EQ(hs->call("compare_snapshot_to_current", {{"snapId", "x"}}).error, "Snapshot not found");

  // Docs grows and Pictures goes: the saved folders against the current
  // root and its children (Library grows too, by the data files).
  write_bytes(h + "/Docs/more", 50000);
  // After the rescan Pictures is gone from the children, so its "after" value is 0.
  std::filesystem::remove_all(h + "/Pictures");
  scan();
  // The map holds the current root total and every child's size, files included; lookups below are
  // only made by saved folder paths.
  std::map<std::string, uint64_t> now{{h, hs->call("get_snapshot").value["totalOnDisk"].get<uint64_t>()}};
  for (const auto& n : hs->call("get_children", {{"path", h}}).value) now[n["path"]] = n["sizeOnDisk"];
  struct Delta {
    std::string text;
    int64_t d;
  };
  std::vector<Delta> grew, shrank;
  for (const auto& f : s["folders"]) {
    const uint64_t before = f["sizeOnDisk"], after = now.count(f["path"]) ? now[f["path"]] : 0;
    if (before == after) continue;
    // For a shrink the unsigned difference wraps, and the conversion to int64_t gives the negative
    // delta: before 4096 and after 0 gives -4096.
    const int64_t d = static_cast<int64_t>(after - before);
    (d > 0 ? grew : shrank).push_back({R"({"path":")" + f["path"].get<std::string>() + R"(","name":")" +
                                           f["name"].get<std::string>() + R"(","before":)" + num(before) +
                                           R"(,"after":)" + num(after) + R"(,"delta":)" + std::to_string(d) + "}",
                                       d});
  }
  auto joined = [](std::vector<Delta> v) {
    // The largest change comes first; because the sort is stable, equal changes keep the saved
    // folder order.
    std::stable_sort(v.begin(), v.end(), [](const Delta& a, const Delta& b) { return std::abs(a.d) > std::abs(b.d); });
    std::string out;
    for (const auto& x : v) out += (out.empty() ? "" : ",") + x.text;
    return out;
  };
  ASSERT_EQ(shrank.size(), 1u);
  EXPECT_NE(shrank[0].text.find(R"("path":")" + h + R"(/Pictures","name":"Pictures","before":)"), std::string::npos);
  EXPECT_NE(shrank[0].text.find(R"(,"after":0,)"), std::string::npos);
  // Comparing with the current scan names the second side "current".
  auto cmp = hs->call("compare_snapshot_to_current", {{"snapId", id}});
  ASSERT_TRUE(cmp.ok) << cmp.error;
  EXPECT_EQ(cmp.raw, R"({"aId":")" + id + R"(","bId":"current","grew":[)" + joined(grew) + R"(],"shrank":[)" +
                         joined(shrank) + "]}");
  EXPECT_NE(cmp.raw.find(R"({"path":")" + h + R"(/Docs","name":"Docs")"), std::string::npos);

  // Every save recorded an activity event.
  auto events = hs->call("activity_summary").value["events"];
  // The second event is checked as the record of a snapshot save, with an empty detail.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1]["kind"], "snapshot");
  EXPECT_EQ(events[1]["title"], "Saved snapshot");
  EXPECT_EQ(events[1]["detail"], "");
}

}  // namespace
}  // namespace qv
