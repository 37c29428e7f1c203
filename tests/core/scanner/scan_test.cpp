/*
 * Runs run_scan and scan_thread_main end to end on scratch folders and checks what they leave in
 * AppScan: totals and progress events, the path index and the flat find list in walk order, folder
 * times, root errors and cancellation, a refused second scan, search and removal racing the scan
 * thread's last step, a very deep tree, names that are not UTF-8, and root labels. scan_ok and
 * scan_error wrap run_scan so a test asserts on either the summary or the error text. In the
 * threaded cases a CaptureSink holds the scan thread at a chosen event, which fixes the order of
 * calls.
 */
#include "core/scanner/scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/scanner/find.h"
#include "core/scanner/tree.h"
#include "scan_fixture.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::CaptureSink;
using test::disk_size;
using test::write_bytes;
using Json = nlohmann::ordered_json;

// Records a failure instead of aborting, and returns an empty summary so the test can still go on.
ScanSummary scan_ok(AppScan& scan, const std::string& root, CaptureSink& sink) {
  auto r = run_scan(root, scan, sink);
  if (!r) ADD_FAILURE() << "scan failed: " << r.error();
  return r ? *r : ScanSummary{};
}

// Answers "(succeeded)" on success so an unexpected success shows up in the failed comparison;
// each call uses its own sink.
std::string scan_error(AppScan& scan, const std::string& root) {
  CaptureSink sink;
  auto r = run_scan(root, scan, sink);
  if (!r) return r.error();
  return "(succeeded)";
}

// A tree with the cases the walk must leave out: .Trash at any depth, links.
struct Fixture {
  std::string root = test::scratch() + "/proj";
  // Six files count: a.txt, sub/b.bin, sub/c, .hidden, sub/deeper/d.TXT and sparse.img; both
  // .Trash files and both links are skipped.
  Fixture() {
    write_bytes(root + "/a.txt", 100);
    write_bytes(root + "/sub/b.bin", 9000);
    write_bytes(root + "/sub/c", 1);
    write_bytes(root + "/sub/.Trash/huge", 50000);
    write_bytes(root + "/.hidden", 3);
    write_bytes(root + "/.Trash/x", 70000);
    test::make_dirs(root + "/empty");
    write_bytes(root + "/sub/deeper/d.TXT", 5000);
    ::symlink((root + "/sub").c_str(), (root + "/link-dir").c_str());
    ::symlink("/nowhere", (root + "/dangling").c_str());
    // A sparse file: no blocks, so its length counts.
    int fd = ::open((root + "/sparse.img").c_str(), O_WRONLY | O_CREAT, 0644);
    ::ftruncate(fd, 1 << 20);
    ::close(fd);
  }
};

TEST(Scan, WalkRecordsIndexAndFlatList) {
  Fixture fx;
  AppScan scan;
  CaptureSink sink;
  ScanSummary s = scan_ok(scan, fx.root, sink);

  std::vector<std::string> order;
  test::walk_order(fx.root, order);
  // walk_order already skips .Trash and links, so these sums are the totals the scanner must
  // report.
  uint64_t disk = 0, logical = 0, files = 0;
  for (const auto& p : order) {
    struct stat st;
    ::lstat(p.c_str(), &st);
    if (S_ISDIR(st.st_mode)) continue;
    disk += disk_size(p);
    logical += test::length_of(p);
    ++files;
  }
  // The sparse file has no blocks, so disk_size falls back to its 1 MiB length, as the scanner
  // does.
  EXPECT_EQ(disk_size(fx.root + "/sparse.img"), 1u << 20);
  EXPECT_EQ(s.root, fx.root);
  EXPECT_EQ(s.rootLabel, "proj");
  EXPECT_EQ(s.totalOnDisk, disk);
  EXPECT_EQ(s.totalLogical, logical);
  EXPECT_EQ(s.totalItems, files);
  EXPECT_EQ(files, 6u);
  EXPECT_EQ(s.permissionDenied, 0u);
  EXPECT_FALSE(s.fdaNeeded);

  // The last two progress events; any before them are "walking" ones.
  auto ev = sink.events();
  ASSERT_GE(ev.size(), 2u);
  // Every event before the last two must be a walking one.
  for (size_t i = 0; i + 2 < ev.size(); ++i) EXPECT_NE(ev[i].second.find("\"phase\":\"walking\""), std::string::npos);
  // filesSeen is the walk order plus one because the root itself is counted as seen.
  EXPECT_EQ(ev[ev.size() - 2].second, R"({"filesSeen":)" + std::to_string(order.size() + 1) + R"(,"bytesSeen":)" +
                              std::to_string(disk) + R"(,"currentPath":"","phase":"aggregating","permissionDenied":0})");
  EXPECT_EQ(ev.back().second, R"({"filesSeen":)" + std::to_string(order.size() + 1) + R"(,"bytesSeen":)" +
                              std::to_string(disk) + R"(,"currentPath":"","phase":"done","permissionDenied":0})");

  // The flat list: every entry but the root, in walk order.
  {
    Held f_held(scan.find_index);
    const NamedFindList& f = f_held->ensure_named();
    // The flat list holds no root entry, so it matches walk_order entry for entry.
    ASSERT_EQ(f.size(), order.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f.path(f[i]), order[i]);
    for (size_t i = 0; i < f.size(); ++i) {
      if (f.path(f[i]) == fx.root + "/sub/deeper/d.TXT") {
        EXPECT_EQ(f.name(f[i]), "d.TXT");
        // Name and extension are lower-cased; the leading dot of .hidden starts no extension, and
        // folders have none.
        EXPECT_EQ(f.name_lower(i), "d.txt");
        EXPECT_EQ(f.ext(i), "txt");
        EXPECT_FALSE(f[i].isDir);
      }
      if (f.path(f[i]) == fx.root + "/.hidden") {
        EXPECT_EQ(f.ext(i), "");
      }
      if (f.path(f[i]) == fx.root + "/sub") {
        EXPECT_TRUE(f[i].isDir);
        EXPECT_EQ(f.ext(i), "");
        // A folder's size in the flat list is its subtree's files, without sub/.Trash/huge.
        EXPECT_EQ(f.values(f[i]).sizeOnDisk, disk_size(fx.root + "/sub/b.bin") + disk_size(fx.root + "/sub/c") +
                                       disk_size(fx.root + "/sub/deeper/d.TXT"));
      }
    }
  }

  // Nothing of .Trash or the links.
  for (std::string p : {"/.Trash", "/.Trash/x", "/sub/.Trash", "/dangling"})
    EXPECT_FALSE(lookup_node(scan, fx.root + p)) << p;
  std::vector<std::string> names;
  for (const auto& n : list_children(scan, fx.root)) names.push_back(n.name);
  std::sort(names.begin(), names.end());
  // Sorted because listing order is up to the file system; link-dir and dangling are absent.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt", "empty", "sparse.img", "sub"}));
  auto sub = lookup_node(scan, fx.root + "/sub");
  ASSERT_TRUE(sub);
  // itemCount counts the files below sub, childCount its direct entries b.bin, c and deeper.
  EXPECT_EQ(sub->itemCount, 3u);
  EXPECT_EQ(sub->childCount, 3u);
  auto empty = lookup_node(scan, fx.root + "/empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sizeOnDisk, 0u);
  EXPECT_EQ(empty->itemCount, 0u);
  EXPECT_TRUE(empty->isDir);

  // A folder's time is the newest below it (or its own).
  struct stat st;
  ::stat((fx.root + "/sub/deeper").c_str(), &st);
  const int64_t newest = st.st_mtim.tv_sec;
  ::utimensat(AT_FDCWD, (fx.root + "/sub/deeper/d.TXT").c_str(), nullptr, 0);
  struct timespec times[2] = {{0, UTIME_OMIT}, {newest + 1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (fx.root + "/sub/deeper/d.TXT").c_str(), times, 0), 0);
  scan_ok(scan, fx.root, sink);
  // The newer file time rolls up to sub and to the root.
  EXPECT_EQ(lookup_node(scan, fx.root + "/sub")->modified, newest + 1000);
  EXPECT_EQ(lookup_node(scan, fx.root)->modified, newest + 1000);

  // A folder's own time counts as well, in the index and in the flat list;
  // one before the epoch is none.
  test::make_dirs(fx.root + "/old");
  struct timespec later[2] = {{0, UTIME_OMIT}, {newest + 5000, 0}};
  struct timespec before_epoch[2] = {{0, UTIME_OMIT}, {-100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (fx.root + "/empty").c_str(), later, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, (fx.root + "/old").c_str(), before_epoch, 0), 0);
  scan_ok(scan, fx.root, sink);
  EXPECT_EQ(lookup_node(scan, fx.root + "/empty")->modified, newest + 5000);
  EXPECT_EQ(lookup_node(scan, fx.root)->modified, newest + 5000);
  // A time before the epoch is kept as none rather than as a negative number.
  EXPECT_FALSE(lookup_node(scan, fx.root + "/old")->modified);
  Held f_held(scan.find_index);
  for (size_t i = 0; i < f_held->size(); ++i) {
    const std::string path = f_held->path((*f_held)[i]);
    if (path == fx.root + "/empty") {
      EXPECT_EQ(f_held->modified(i), newest + 5000);
    } else if (path == fx.root + "/old") {
      EXPECT_FALSE(f_held->modified(i));
    } else if (path == fx.root + "/sub/deeper") {
      // Here the flat list keeps deeper at its own time, though the file below it was set to
      // newest + 1000.
      EXPECT_EQ(f_held->modified(i), newest);
    }
  }
}

// Every scanned path is found again by its key, in a folder with few
// children (looked up in its list) and in one with many (in the table).
TEST(Scan, EveryPathIsFoundByItsKey) {
  const std::string root = test::scratch() + "/keys";
  for (int i = 0; i < 3; ++i) write_bytes(root + "/few/f" + std::to_string(i), 1);
  for (int i = 0; i < 40; ++i) write_bytes(root + "/many/m" + std::to_string(i) + "/x", 1);
  AppScan scan;
  CaptureSink sink;
  scan_ok(scan, root, sink);
  std::vector<std::string> order;
  test::walk_order(root, order);
  Held idx(scan.scan_index);
  // The three few files, forty many folders and their forty files, and the few and many folders:
  // 85 paths.
  ASSERT_EQ(order.size(), 3u + 40u * 2u + 2u);
  for (const auto& p : order) {
    const NodeId id = idx->find(p);
    ASSERT_NE(id, kNoNode) << p;
    EXPECT_EQ(idx->path(id), p);
  }
  // Names one past the last created must miss in both the list and the table.
  EXPECT_EQ(idx->find(root + "/many/m40"), kNoNode);
  EXPECT_EQ(idx->find(root + "/few/f3"), kNoNode);
}

TEST(Scan, EmptyFolderAndTrashRoot) {
  AppScan scan;
  CaptureSink sink;
  test::make_dirs(test::scratch() + "/empty");
  ScanSummary s = scan_ok(scan, test::scratch() + "/empty", sink);
  EXPECT_EQ(s.totalItems, 0u);
  // Only the root was seen, so filesSeen is 1 with no items.
  EXPECT_EQ(Json::parse(sink.events().back().second)["filesSeen"], 1);

  write_bytes(test::scratch() + "/t/.Trash/inside", 5000);
  CaptureSink sink2;
  // A .Trash root is not walked into: filesSeen is 0, the root node exists but has no children,
  // and its file is not indexed.
  s = scan_ok(scan, test::scratch() + "/t/.Trash", sink2);
  EXPECT_EQ(s.totalOnDisk, 0u);
  EXPECT_EQ(s.totalItems, 0u);
  EXPECT_EQ(s.rootLabel, ".Trash");
  EXPECT_EQ(Json::parse(sink2.events().back().second)["filesSeen"], 0);
  auto root = lookup_node(scan, test::scratch() + "/t/.Trash");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->childCount, 0u);
  EXPECT_FALSE(lookup_node(scan, test::scratch() + "/t/.Trash/inside"));
}

// Root errors change nothing; the first successful scan's data stays.
TEST(Scan, RootErrorsLeaveTheStateUntouched) {
  Fixture fx;
  AppScan scan;
  CaptureSink sink;
  ScanSummary first = scan_ok(scan, fx.root, sink);
  const std::string missing = test::scratch() + "/missing";
  // Root errors carry the OS text and the error number as "(os error N)".
  EXPECT_EQ(scan_error(scan, missing), "Cannot open " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(scan_error(scan, "  "), "Cannot open   : No such file or directory (os error 2)");
  EXPECT_EQ(scan_error(scan, fx.root + "/a.txt"), "Scan root must be a directory");
  EXPECT_EQ(scan_error(scan, fx.root + "/dangling"),
            "Cannot open " + fx.root + "/dangling: No such file or directory (os error 2)");
  // NUL inside the text fails before any system call.
  EXPECT_EQ(scan_error(scan, std::string("/tmp\0x", 6)),
            std::string("Cannot open /tmp\0x: Invalid argument (os error 22)", 50));
  // After every failed call the root, summary, index and flat list still hold the first scan's
  // data; the fixture's walk gives nine flat entries.
  EXPECT_EQ(**Held(scan.scan_root), fx.root);
  EXPECT_EQ(write_scan_summary(*get_snapshot(scan)), write_scan_summary(first));
  EXPECT_TRUE(lookup_node(scan, fx.root + "/a.txt"));
  EXPECT_EQ(Held(scan.find_index)->size(), 9u);
}

TEST(Scan, ThroughALinkTheRootIsResolved) {
  Fixture fx;
  const std::string link = test::scratch() + "/to-proj";
  ASSERT_EQ(::symlink(fx.root.c_str(), link.c_str()), 0);
  AppScan scan;
  CaptureSink sink;
  // The trailing slash and the link both resolve, and the real path is what is stored.
  ScanSummary s = scan_ok(scan, link + "/", sink);
  EXPECT_EQ(s.root, fx.root);
  EXPECT_EQ(**Held(scan.scan_root), fx.root);
}

TEST(Scan, CancelledWalkEmptiesIndexAndKeepsSummary) {
  Fixture fx;
  AppScan scan;
  CaptureSink sink;
  ScanSummary first = scan_ok(scan, fx.root, sink);
  // Set before the call, so the next scan stops as cancelled.
  scan.cancel_requested = true;
  const std::string other = fx.root + "/sub";
  EXPECT_EQ(scan_error(scan, other), "Scan cancelled");
  // The new root is recorded and both indexes are emptied, while the snapshot keeps the first
  // scan's summary.
  EXPECT_EQ(**Held(scan.scan_root), other);
  EXPECT_TRUE(Held(scan.scan_index)->empty());
  EXPECT_TRUE(Held(scan.find_index)->empty());
  EXPECT_EQ(get_snapshot(scan)->root, first.root);
  EXPECT_TRUE(list_children(scan, fx.root).empty());
  EXPECT_TRUE(get_largest(scan, 100, false).empty());
}

// A second scan thread while one runs ends at once with its error; the first
// goes on. The first is held at its "aggregating" event, so the order is
// certain.
TEST(Scan, SecondScanWhileOneRuns) {
  Fixture fx;
  auto scan = std::make_shared<AppScan>();
  auto first = std::make_shared<CaptureSink>();
  first->hold_at("\"aggregating\"");
  // The scan and sink are shared pointers so both stay alive while this thread and the scan thread
  // use them.
  std::thread t(scan_thread_main, fx.root, scan, first);
  first->wait_held();
  EXPECT_TRUE(is_scanning(*scan));
  auto second = std::make_shared<CaptureSink>();
  // Runs on this thread and returns at once with a single scan-error event while the first scan is
  // held.
  scan_thread_main(fx.root + "/sub", scan, second);
  ASSERT_EQ(second->events().size(), 1u);
  EXPECT_EQ(second->events()[0].first, "scan-error");
  EXPECT_EQ(second->events()[0].second, "\"A scan is already running\"");
  EXPECT_TRUE(is_scanning(*scan));
  first->release();
  t.join();
  EXPECT_FALSE(is_scanning(*scan));
  // A slow walk may report "walking" first; what follows the hold is fixed.
  auto ev = first->events();
  while (!ev.empty() && ev.front().second.find("\"walking\"") != std::string::npos) ev.erase(ev.begin());
  // After any leading walking events come exactly aggregating, done and scan-complete, whose
  // payload is the stored summary.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_NE(ev[0].second.find("\"aggregating\""), std::string::npos);
  EXPECT_NE(ev[1].second.find("\"done\""), std::string::npos);
  EXPECT_EQ(ev[2].first, "scan-complete");
  EXPECT_EQ(ev[2].second, write_scan_summary(*get_snapshot(*scan)));
  EXPECT_EQ(get_snapshot(*scan)->root, fx.root);
}

// A scan thread works out the search's names after "scan-complete": a search
// or a removal that comes first finds what it would after run_scan.
TEST(Scan, SearchAndRemovalRightAfterTheScanThreadSignsOff) {
  Fixture fx;
  auto searches = [](AppScan& scan) {
    std::string out;
    // Three queries plus a search over all, written out as one text so whole results compare at
    // once.
    for (const char* q : {"d", "ext:txt", ".hid"}) out += write_tree_nodes(find_matches(scan, q, std::nullopt, std::nullopt));
    out += write_tree_nodes(find_matches(scan, "", std::nullopt, "all"));
    return out;
  };
  const std::vector<std::string> removed{fx.root + "/sub/deeper", fx.root + "/a.txt"};
  AppScan ref;
  CaptureSink ref_sink;
  scan_ok(ref, fx.root, ref_sink);
  const std::string before = searches(ref);
  // The flat list's entry count after a finished scan, before any removal.
  const size_t entries = find_index_count(ref);
  prune_removed_paths(ref, removed);
  const std::string after = searches(ref);
  ASSERT_NE(before, after);

  for (bool search_first : {true, false}) {
    SCOPED_TRACE(search_first ? "search first" : "removal first");
    auto scan = std::make_shared<AppScan>();
    auto sink = std::make_shared<CaptureSink>();
    // The thread is held while it emits its summary, which carries scannedAt, before names are
    // worked out.
    sink->hold_at("\"scannedAt\"");
    std::thread t(scan_thread_main, fx.root, scan, sink);
    sink->wait_held();
    // At that point the scan no longer reports as running and names are not worked out yet, but
    // every entry is already there.
    EXPECT_FALSE(is_scanning(*scan));
    EXPECT_FALSE(Held(scan->find_index)->named());
    EXPECT_EQ(find_index_count(*scan), entries);
    if (search_first) {
      EXPECT_EQ(searches(*scan), before);
    }
    // A removal while the thread is held must give the same results as on the reference scan, and
    // the thread's later naming step must not bring the removed entries back.
    prune_removed_paths(*scan, removed);
    EXPECT_EQ(searches(*scan), after);
    sink->release();
    t.join();
    EXPECT_EQ(searches(*scan), after);
  }
}

// A tree 1,500 levels deep is walked without running out of descriptors or
// path length.
TEST(Scan, VeryDeepTree) {
  std::string root = test::scratch() + "/deep";
  test::make_dirs(root);
  // Each level is made and opened relative to the previous level's descriptor, so no path given to
  // the system grows past one name.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 1500; ++i) {
    ASSERT_EQ(::mkdirat(fd, "level", 0755), 0);
    int next = ::openat(fd, "level", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  int f = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(f, "hello", 5), 5);
  ::close(f);
  ::close(fd);
  AppScan scan;
  CaptureSink sink;
  ScanSummary s = scan_ok(scan, root, sink);
  EXPECT_EQ(s.totalItems, 1u);
  EXPECT_EQ(s.totalLogical, 5u);
  // 1500 folders plus the leaf file.
  EXPECT_EQ(Held(scan.find_index)->size(), 1501u);
  std::string deepest;
  {
    Held find(scan.find_index);
    // Index 1500 is the leaf, last in walk order.
    deepest = find->path((*find)[1500]);
  }
  // Each level adds "/level", 6 characters, and the leaf "/leaf.txt", 9.
  EXPECT_EQ(deepest.size(), root.size() + 1500 * 6 + 9);
  // The tree is too deep for removal by path: lift it one level at a time.
  int rfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  // Each pass moves level/level up as "up", removes the now empty top level and renames up back,
  // taking one level off until level/level is gone.
  while (::renameat(rfd, "level/level", rfd, "up") == 0) {
    ::unlinkat(rfd, "level", AT_REMOVEDIR);
    ::renameat(rfd, "up", rfd, "level");
  }
  ::unlinkat(rfd, "level/leaf.txt", 0);
  ::unlinkat(rfd, "level", AT_REMOVEDIR);
  ::close(rfd);
}

// Two names that are not UTF-8 and repair to one text are two entries of
// their own, each under its own bytes: counted once each, and the folders
// walked before and after them still carry their subtrees' totals. Their
// shared repaired text names neither.
TEST(Scan, TotalsWhenTwoNamesRepairToOneText) {
  const std::string root = test::scratch() + "/share";
  for (int d = 0; d < 6; ++d)
    for (int f = 0; f < 2; ++f) write_bytes(root + "/d" + std::to_string(d) + "/sub/f" + std::to_string(f), 1000 * (d + 1));
  // Two names that differ only in one byte that is not UTF-8.
  write_bytes(root + "/m/x\xff", 10);
  write_bytes(root + "/m/x\xfe", 20);
  AppScan scan;
  CaptureSink sink;
  const ScanSummary s = scan_ok(scan, root, sink);
  uint64_t all = 0;
  for (int d = 0; d < 6; ++d) {
    const std::string dir = root + "/d" + std::to_string(d);
    const uint64_t files = disk_size(dir + "/sub/f0") + disk_size(dir + "/sub/f1");
    all += files;
    for (const std::string& p : {dir, dir + "/sub"}) {
      auto n = lookup_node(scan, p);
      ASSERT_TRUE(n) << p;
      EXPECT_EQ(n->sizeOnDisk, files) << p;
      EXPECT_EQ(n->itemCount, 2u) << p;
    }
  }
  auto m = lookup_node(scan, root + "/m");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->itemCount, 2u);
  EXPECT_EQ(m->childCount, 2u);
  EXPECT_EQ(m->sizeOnDisk, disk_size(root + "/m/x\xff") + disk_size(root + "/m/x\xfe"));
  for (const char* name : {"x\xff", "x\xfe"}) {
    auto x = lookup_node(scan, root + "/m/" + name);
    ASSERT_TRUE(x) << name;
    EXPECT_EQ(x->path, root + "/m/" + name);
    EXPECT_EQ(x->sizeOnDisk, disk_size(root + "/m/" + name));
  }
  // The shared repaired text is not a path of the index.
  EXPECT_FALSE(lookup_node(scan, root + "/m/x\uFFFD"));
  // Twelve files in the d folders plus the two in m.
  EXPECT_EQ(s.totalItems, 14u);
  EXPECT_EQ(s.totalOnDisk, all + m->sizeOnDisk);
}

TEST(Scan, RootLabel) {
  // A home folder gets the home form with or without a trailing slash; "/" and a last name that is
  // not UTF-8 give "Scan"; otherwise the last name is used.
  EXPECT_EQ(root_label(test::home()), "Home (alice)");
  EXPECT_EQ(root_label(test::home() + "/"), "Home (alice)");
  EXPECT_EQ(root_label("/"), "Scan");
  EXPECT_EQ(root_label("/a/proj"), "proj");
  EXPECT_EQ(root_label(std::string("/a/\xff")), "Scan");
}

}  // namespace
}  // namespace qv
