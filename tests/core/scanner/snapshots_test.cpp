// Snapshots: the store's text and its strict reader, saving (limit, names,
// while a scan walks, a file that cannot be written) and both comparisons.

#include "core/scanner/snapshots.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/activity.h"
#include "core/scanner/scan.h"
#include "core/scanner/tree.h"
#include "scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::write_bytes;

// Only id and folders vary between tests; totalOnDisk is left at its default, which the expected
// store text shows as 0.
TreeSnapshot snap(std::string id, std::vector<FolderSnap> folders) {
  TreeSnapshot s;
  s.id = std::move(id);
  s.name = "n";
  s.root = "/r";
  s.createdAt = 1;
  s.folders = std::move(folders);
  return s;
}

// Writes the store file directly in canonical form, without save_snapshot, so comparisons run on
// hand-made sizes with no scan and no activity event.
void store(const std::vector<TreeSnapshot>& items) { test::write_text(snapshot_store_path(), snapshot_store_text(items)); }

TEST(SnapshotStore, TextAndStrictReader) {
  // Folder entries are {path, name, sizeOnDisk, itemCount}; the quotes in one path and the
  // non-ASCII name exercise escaping, and the negative createdAt checks signed output.
  TreeSnapshot s = snap("id-1", {{"/r", "Home (r)", 10, 2}, {"/r/\"q\"", "Ünï", 5, 1}});
  s.createdAt = -5;
  s.totalOnDisk = 10;
  const std::string text = snapshot_store_text({s, snap("id-2", {})});
  // Two-space indent, fields in declaration order, an empty folders list as [] on one line, quotes
  // escaped and non-ASCII text written as-is.
  EXPECT_EQ(text, R"x({
  "items": [
    {
      "id": "id-1",
      "name": "n",
      "root": "/r",
      "createdAt": -5,
      "totalOnDisk": 10,
      "folders": [
        {
          "path": "/r",
          "name": "Home (r)",
          "sizeOnDisk": 10,
          "itemCount": 2
        },
        {
          "path": "/r/\"q\"",
          "name": "Ünï",
          "sizeOnDisk": 5,
          "itemCount": 1
        }
      ]
    },
    {
      "id": "id-2",
      "name": "n",
      "root": "/r",
      "createdAt": 1,
      "totalOnDisk": 0,
      "folders": []
    }
  ]
})x");
  // The reader must accept exactly what the writer produced, including the escaped quote and the
  // negative time.
  auto back = parse_snapshot_store(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].folders[1].path, "/r/\"q\"");
  EXPECT_EQ((*back)[0].createdAt, -5);

  // F marks where a folder goes: with(folder) splices the folder in and closes the folders array,
  // the item and the items array.
  const std::string one = R"({"id":"a","name":"n","root":"/r","createdAt":1,"totalOnDisk":2,"folders":[F]})";
  auto with = [&](std::string folder) { return "{\"items\":[" + one.substr(0, one.find("F")) + folder + "]}]}"; };
  const std::string folder = R"({"path":"/r","name":"r","sizeOnDisk":1,"itemCount":0})";
  struct Case {
    std::string text;
    bool readable;
  };
  // 100000 open brackets check that very deep nesting is rejected rather than followed.
  std::string deep(100000, '[');
  // Readable cases have trailing whitespace or unknown keys at the top or folder level. Unreadable
  // ones have trailing content, a duplicate key, a missing field, a negative or fractional size, a
  // null string, an array for an object, a wrong type, truncated or non-JSON text, raw bytes
  // before or inside the JSON, or deep nesting.
  const Case cases[] = {
      {with(folder), true},
      {with(folder) + " \n\t", true},
      {R"({"items":[],"other":1})", true},
      {with(R"({"path":"/r","name":"r","sizeOnDisk":1,"itemCount":0,"extra":[1]})"), true},
      {"{\"items\":[]}", true},
      {with(folder) + "x", false},
      {with(folder) + "{}", false},
      {R"({"items":[],"items":[]})", false},
      {with(R"({"path":"/r","path":"/s","name":"r","sizeOnDisk":1,"itemCount":0})"), false},
      {with(R"({"path":"/r","name":"r","sizeOnDisk":1})"), false},
      {with(R"({"path":"/r","name":"r","sizeOnDisk":-1,"itemCount":0})"), false},
      {with(R"({"path":"/r","name":"r","sizeOnDisk":1.0,"itemCount":0})"), false},
      {with(R"({"path":"/r","name":null,"sizeOnDisk":1,"itemCount":0})"), false},
      {with(R"(["/r","r",1,0])"), false},
      {R"({"items":[{"id":"a","name":"n","root":"/r","createdAt":"1","totalOnDisk":2,"folders":[]}]})", false},
      {R"({"items":[{"id":"a","name":"n","root":"/r","createdAt":1,"totalOnDisk":2}]})", false},
      {R"({"items":{}})", false},
      {R"({})", false},
      {R"([])", false},
      {"", false},
      {"not json", false},
      {"{\"items\":[", false},
      {"\xff\xfe", false},
      {"\xef\xbb\xbf" + with(folder), false},
      {"{\"items\":[],\"x\":\"\xff\"}", false},
      {deep, false},
  };
  // Only the first 200 characters are printed so the deep case does not flood the failure output.
  for (const auto& c : cases) EXPECT_EQ(parse_snapshot_store(c.text).has_value(), c.readable) << c.text.substr(0, 200);

  // An unreadable file is an empty store; a missing one too.
  EXPECT_TRUE(load_snapshot_store().empty());
  // A duplicate key makes the whole file unreadable, and listing then shows an empty store rather
  // than an error.
  test::write_text(snapshot_store_path(), R"({"items":[],"items":[]})");
  EXPECT_TRUE(list_snapshots().empty());
}

TEST(SnapshotStore, DefaultNames) {
  // TZ is pinned to a fixed zone nine hours ahead of UTC so names match on every machine; the old
  // value is kept to restore at the end.
  const char* old = std::getenv("TZ");
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  // The name is the root's last component, a dash, then local date and hour-minute: time 0 plus
  // nine hours gives 0900 on the first day.
  EXPECT_EQ(default_snapshot_name("/Users/alice/Documents", 0), "Documents-19700101-0900");
  // The root "/" has no last component, so "scan" is used in its place.
  EXPECT_EQ(default_snapshot_name("/", 1700000000), "scan-20231115-0713");
  // A last component that is not valid UTF-8 also falls back to "scan"; 59 seconds stays in the
  // same minute, 0900.
  EXPECT_EQ(default_snapshot_name("/data/bad\xff", 59), "scan-19700101-0900");
  // TZ is restored or unset and tzset called again, since the zone applies to the whole process
  // and later tests would see it.
  if (old) ::setenv("TZ", old, 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// A root with two folders and one loose file, scanned once in SetUp; rescan replaces the same
// AppScan's state in place.
class SnapshotsOfAScan : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::scratch() + "/r";
    // Folder a gets more bytes than b, so the saved folders list a before b.
    write_bytes(root + "/a/f", 20000);
    write_bytes(root + "/b/f", 9000);
    write_bytes(root + "/file", 100);
    rescan();
  }
  void rescan() {
    test::CaptureSink sink;
    // The sink's events are not inspected; a failed scan stops the test because every check needs
    // its index.
    auto r = run_scan(root, scan, sink);
    ASSERT_TRUE(r) << r.error();
  }
  uint64_t node_size(const std::string& rel) {
    // Reads the size the scan recorded, which expectations use in place of the bytes written.
    Held index(scan.scan_index);
    return index->node(index->find(root + rel)).sizeOnDisk;
  }

  std::string root;
  AppScan scan;
};

TEST_F(SnapshotsOfAScan, SaveAndList) {
  auto s = save_snapshot(scan, std::string("first"));
  ASSERT_TRUE(s) << s.error();
  // Only the id's length is pinned, not its content.
  EXPECT_EQ(s->id.size(), 36u);
  EXPECT_EQ(s->name, "first");
  EXPECT_EQ(s->root, root);
  const auto summary = *Held(scan.current_summary);
  EXPECT_EQ(s->totalOnDisk, summary->totalOnDisk);
  // The root entry, then the child folders by size; the file is not saved.
  ASSERT_EQ(s->folders.size(), 3u);
  EXPECT_EQ(s->folders[0].path, root);
  EXPECT_EQ(s->folders[0].name, "r");
  EXPECT_EQ(s->folders[0].itemCount, 3u);
  EXPECT_EQ(s->folders[1].path, root + "/a");
  EXPECT_EQ(s->folders[2].path, root + "/b");
  EXPECT_EQ(s->folders[2].sizeOnDisk, node_size("/b"));
  // createdAt is the wall-clock second at save, allowed 5 seconds of drift.
  EXPECT_LE(std::abs(s->createdAt - static_cast<int64_t>(std::time(nullptr))), 5);

  // One successful save adds exactly one activity event, carrying the snapshot name and its total.
  auto events = load_activity_store().events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "snapshot");
  EXPECT_EQ(events[0].title, "Saved snapshot");
  EXPECT_EQ(events[0].detail, "first");
  EXPECT_EQ(events[0].bytes, s->totalOnDisk);

  // An explicit empty name is kept empty; only nullopt gets a default name, here starting with the
  // root's last component "r".
  EXPECT_EQ(save_snapshot(scan, std::string(""))->name, "");
  EXPECT_EQ(save_snapshot(scan, std::nullopt)->name.substr(0, 2), "r-");

  // 41 saved: the newest 40 are kept, newest first.
  for (int i = 3; i < 41; ++i) ASSERT_TRUE(save_snapshot(scan, "s" + std::to_string(i)));
  auto list = list_snapshots();
  ASSERT_EQ(list.size(), 40u);
  EXPECT_EQ(list[0].name, "s40");
  EXPECT_EQ(list[39].name, "");
  // The file must equal the canonical text of the listed order, so storing and listing agree on
  // order and format.
  EXPECT_EQ(test::read_text(snapshot_store_path()), snapshot_store_text(list));
}

TEST_F(SnapshotsOfAScan, NoCurrentScan) {
  // A default AppScan has no summary and no index.
  AppScan none;
  EXPECT_EQ(save_snapshot(none, std::nullopt).error(), "Run a scan before saving a snapshot");
  auto s = save_snapshot(scan, std::nullopt);
  ASSERT_TRUE(s);
  // The snapshot is looked up before the current scan is checked, so an unknown id reports
  // "Snapshot not found" even with no scan.
  EXPECT_EQ(compare_snapshot_to_current(none, "nope").error(), "Snapshot not found");
  EXPECT_EQ(compare_snapshot_to_current(none, s->id).error(), "No current scan");

  // While a new scan walks, the index is empty and the summary still the old
  // one: neither command works from the summary alone.
  Held(scan.scan_index)->clear();
  // An empty index and the running flag reproduce the mid-scan state while current_summary still
  // holds the previous result.
  scan.scan_running = true;
  EXPECT_EQ(save_snapshot(scan, std::nullopt).error(), "Run a scan before saving a snapshot");
  EXPECT_EQ(compare_snapshot_to_current(scan, s->id).error(), "No current scan");
  // The refused save added nothing to the store.
  EXPECT_EQ(list_snapshots().size(), 1u);
}

TEST_F(SnapshotsOfAScan, RootMovedToTheTrashLeavesTheRootEntry) {
  auto before = save_snapshot(scan, std::string("before"));
  ASSERT_TRUE(before);
  // Pruning the root removes every child from the index.
  ASSERT_TRUE(prune_removed_paths(scan, {root}));  // as a Trash run of the root leaves the state
  const auto summary = *Held(scan.current_summary);

  auto s = save_snapshot(scan, std::string("after"));
  ASSERT_TRUE(s) << s.error();
  // With no children left, the save still records the root entry, sized from the summary total.
  ASSERT_EQ(s->folders.size(), 1u);
  EXPECT_EQ(s->folders[0].path, root);
  EXPECT_EQ(s->folders[0].sizeOnDisk, summary->totalOnDisk);

  // Against the current scan only the root is found: the two child folders
  // count with after = 0.
  auto c = compare_snapshot_to_current(scan, before->id);
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->grew.empty());
  std::vector<std::pair<std::string, uint64_t>> shrank;
  for (const auto& d : c->shrank) shrank.emplace_back(d.path, d.after);
  // Shrank is ordered most negative delta first: the root, then a, then b.
  EXPECT_EQ(shrank, (std::vector<std::pair<std::string, uint64_t>>{{root, summary->totalOnDisk},
                                                                    {root + "/a", 0}, {root + "/b", 0}}));
}

TEST_F(SnapshotsOfAScan, DeltasSaturateAtTheSignedRange) {
  // Cases sit at INT64_MAX, one past it and two past it, in both directions.
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  struct Case {
    uint64_t before, after;
    int64_t delta;
  } cases[] = {
      {0, UINT64_MAX, INT64_MAX},         {UINT64_MAX, 0, INT64_MIN},
      {0, kMax, INT64_MAX},               {kMax, 0, -INT64_MAX},
      {0, kMax + 1, INT64_MAX},           {kMax + 1, 0, INT64_MIN},
      {kMax + 2, 0, INT64_MIN},           {1, UINT64_MAX, INT64_MAX},
  };
  for (const auto& c : cases) {
    // Two one-folder snapshots differ only in the root's size, so the single row's delta is after
    // minus before clamped to int64. For example, 0 to UINT64_MAX gives INT64_MAX, and kMax+1 to 0
    // gives INT64_MIN, while kMax to 0 is exactly -INT64_MAX without clamping.
    store({snap("A", {{"/r", "r", c.before, 0}}), snap("B", {{"/r", "r", c.after, 0}})});
    auto r = compare_snapshots("A", "B");
    ASSERT_TRUE(r) << r.error();
    // A positive delta must appear only in grew and a negative one only in shrank.
    const auto& list = c.delta > 0 ? r->grew : r->shrank;
    ASSERT_EQ(list.size(), 1u) << c.before << " " << c.after;
    EXPECT_EQ(list[0].delta, c.delta) << c.before << " " << c.after;
    EXPECT_TRUE((c.delta > 0 ? r->shrank : r->grew).empty());
  }
}

TEST_F(SnapshotsOfAScan, UnwritableStoreSavesNothing) {
  // A directory at the store's path makes the write fail; the OS message is returned as-is, and a
  // failed save records no activity.
  std::filesystem::create_directories(snapshot_store_path() + "/x");
  auto s = save_snapshot(scan, std::nullopt);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(load_activity_store().events.empty());
}

TEST_F(SnapshotsOfAScan, CompareTwoSnapshots) {
  // A has an unchanged path, a removed one, a path listed twice (1 then 50), zero-sized entries on
  // each side and a renamed grown folder; B adds new.
  store({snap("A", {{"/r", "r", 100, 0}, {"/r/same", "same", 5, 0}, {"/r/gone", "old name", 30, 0},
                    {"/r/dup", "dup", 1, 0}, {"/r/dup", "dup", 50, 0}, {"/r/zero-a", "z", 0, 0},
                    {"/r/grew", "before", 10, 0}}),
         snap("B", {{"/r", "r", 90, 0}, {"/r/same", "same", 5, 0}, {"/r/new", "new", 7, 0},
                    {"/r/dup", "dup", 50, 0}, {"/r/zero-b", "z", 0, 0}, {"/r/grew", "after", 40, 0}})});
  auto c = compare_snapshots("A", "B");
  ASSERT_TRUE(c) << c.error();
  JsonWriter w;
  write_json(w, *c);
  // No rows for same, dup (whose second A entry equals B's 50) or the zero-sized paths. Names come
  // from B when present ("after") and from A for a removed path. Grew is ordered largest delta
  // first and shrank most negative first.
  EXPECT_EQ(w.str(),
            R"({"aId":"A","bId":"B","grew":[{"path":"/r/grew","name":"after","before":10,"after":40,"delta":30},)"
            R"({"path":"/r/new","name":"new","before":0,"after":7,"delta":7}],)"
            R"("shrank":[{"path":"/r/gone","name":"old name","before":30,"after":0,"delta":-30},)"
            R"({"path":"/r","name":"r","before":100,"after":90,"delta":-10}]})");
  // A snapshot compared with itself yields no rows.
  c = compare_snapshots("A", "A");
  EXPECT_TRUE(c->grew.empty() && c->shrank.empty());
  // Errors name the missing side, with A checked first; with the file removed, even an existing
  // pair reports A missing.
  EXPECT_EQ(compare_snapshots("x", "y").error(), "Snapshot A not found");
  EXPECT_EQ(compare_snapshots("A", "y").error(), "Snapshot B not found");
  std::filesystem::remove(snapshot_store_path());
  EXPECT_EQ(compare_snapshots("A", "B").error(), "Snapshot A not found");
}

TEST_F(SnapshotsOfAScan, CompareWithTheCurrentScan) {
  // 45 saved folders that have all grown since, a file that was a folder,
  // one that is gone, and the root twice.
  std::vector<FolderSnap> folders{{root, "r", 1, 0}, {root, "r", 2, 0}};
  for (int i = 0; i < 45; ++i) {
    // Folder g(10+i) gets 5000*(i+1) bytes, so g54 (i = 44, 225000 bytes) is the largest grown
    // child, right after the two root rows.
    write_bytes(root + "/g" + std::to_string(10 + i) + "/f", static_cast<size_t>(5000 * (i + 1)));
    folders.push_back({root + "/g" + std::to_string(10 + i), "g", 1, 0});
  }
  // "file" is saved as a folder of size 1 but is now a 100-byte file; it is compared with the
  // file's node and, as the smallest growth, ends grew.
  folders.push_back({root + "/file", "file", 1, 0});
  folders.push_back({root + "/gone", "gone", 77, 0});
  rescan();
  // T is stored beside S so the lookup must pick S by id.
  store({snap("S", folders), snap("T", {})});
  auto c = compare_snapshot_to_current(scan, "S");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->aId, "S");
  EXPECT_EQ(c->bId, "current");
  ASSERT_EQ(c->grew.size(), 45u + 3u);  // all of them, no limit of 30
  EXPECT_EQ(c->grew[0].path, root);     // the root: its total, both saved entries
  EXPECT_EQ(c->grew[1].path, root);
  EXPECT_EQ(c->grew[0].before, 1u);
  EXPECT_EQ(c->grew[2].path, root + "/g54");
  EXPECT_EQ(c->grew.back().path, root + "/file");
  EXPECT_EQ(c->grew.back().after, node_size("/file"));
  ASSERT_EQ(c->shrank.size(), 1u);
  EXPECT_EQ(c->shrank[0].path, root + "/gone");
  EXPECT_EQ(c->shrank[0].after, 0u);
  EXPECT_EQ(c->shrank[0].delta, -77);

  // Two saved snapshots of the same 45 folders: 30 each way at most.
  std::vector<FolderSnap> bigger;
  for (auto f : folders) {
    // Every entry grows by exactly 1000, yet only 30 rows come back; which 30 is not checked.
    f.sizeOnDisk += 1000;
    bigger.push_back(f);
  }
  store({snap("S", folders), snap("T", bigger)});
  auto ab = compare_snapshots("S", "T");
  EXPECT_EQ(ab->grew.size(), 30u);
  EXPECT_TRUE(ab->shrank.empty());
}

// A top folder whose name is not UTF-8 is stored as its repaired text, and
// compared with the current scan in that form.
TEST_F(SnapshotsOfAScan, FolderWhoseNameIsNotUtf8) {
  // The byte after "c" is not valid UTF-8, so the saved path holds the replacement character
  // there.
  write_bytes(root + "/c\xff/f", 30000);
  rescan();
  auto s = save_snapshot(scan, std::string("s"));
  ASSERT_TRUE(s) << s.error();
  write_bytes(root + "/c\xff/g", 5000);
  rescan();
  auto c = compare_snapshot_to_current(scan, s->id);
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->shrank.empty());
  ASSERT_EQ(c->grew.size(), 2u);  // the root and the folder, by equal amounts
  // The root and the folder grew by equal amounts, so their order is not fixed and the folder's
  // row is picked by path.
  const auto& d = c->grew[0].path == root ? c->grew[1] : c->grew[0];
  EXPECT_EQ(d.path, root + "/c\uFFFD");
  // After is the current node read by the raw byte path, showing the repaired saved path was
  // matched to it.
  EXPECT_EQ(d.after, node_size("/c\xff"));
}

}  // namespace
}  // namespace qv
