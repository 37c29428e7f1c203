/*
 * Tests restore_cleanup, which brings the items of one Trash cleanup batch back to their original
 * paths, along with copy_tree and the move-back script it can fall back on. Each test either moves
 * real files with move_paths_to_trash or writes a batch straight into the restore store, then
 * calls restore_cleanup with a batch id or with none. It then checks the returned lists, the batch
 * as saved afterwards, the first activity event, and what is on disk. restore_seams() lets a test
 * replace the rename or the tree removal, or run a hook just before the rename; TearDown clears
 * them again.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "core/base/activity.h"
#include "core/cleanup/cleanup_fixture.h"
#include "core/cleanup/restore_store.h"
#include "core/cleanup/trash_commands.h"
#include "core/restore/restore.h"
#include "core/base/util.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// Fixture shared by the restore tests; CleanupTest supplies the scratch folder, home, Trash, data
// folder and log helpers used below.
class Restore : public CleanupTest {
 protected:
  void TearDown() override {
    // Clears any replaced rename, remove_tree or before_rename hook before the base teardown, so
    // one test's seams never reach the next.
    restore_seams() = {};
    CleanupTest::TearDown();
  }
  // A default scan that trash_them hands to move_paths_to_trash.
  AppScan scan;

  // Moves the paths to the Trash and answers the new batch's id.
  std::string trash_them(const std::vector<std::string>& paths) {
    // Uses EXPECT rather than ASSERT because the helper must still return a value; a failed move
    // or a result without a batch id answers an empty string.
    auto r = move_paths_to_trash(scan, paths);
    EXPECT_TRUE(r) << r.error();
    return r && r->batchId ? *r->batchId : std::string();
  }
  // Loads the saved store, puts a batch built from the given items at the front of its list and
  // saves it; the fixed time of 1 is never checked. The ASSERT inside this void helper only leaves
  // the helper, not the calling test.
  static void store_one(const std::string& id, std::vector<RestorableItem> items) {
    Store s = load_restore_store();
    CleanupBatch b;
    b.id = id;
    b.at = 1;
    b.items = std::move(items);
    s.batches.insert(s.batches.begin(), b);
    ASSERT_TRUE(save_restore_store(s).ok());
  }
  // Reloads the store from disk on each call, so it shows what restore_cleanup saved. A missing id
  // records a failure and answers a default batch, so the caller's checks fail instead of reading
  // past the end.
  static CleanupBatch stored(const std::string& id) {
    for (auto& b : load_restore_store().batches)
      if (b.id == id) return b;
    ADD_FAILURE() << "no batch " << id;
    return {};
  }
  // Every rename now answers cross_device_link, which pushes restore_cleanup onto its fallback
  // ways back.
  void fail_rename() {
    restore_seams().rename = [](const std::string&, const std::string&) {
      return std::make_error_code(std::errc::cross_device_link);
    };
  }
};

}  // namespace

// Four items in one batch: two files named alike in different folders, a folder with a nested
// file, and a file in that folder trashed on its own.
TEST_F(Restore, BringsEveryItemBackToItsOwnPlace) {
  const std::string a1 = file(scratch() + "/one/a.txt", 1000);
  const std::string a2 = file(scratch() + "/two/a.txt", 2000);
  const std::string dir = scratch() + "/three";
  file(dir + "/deep/x.bin");
  const std::string top = file(dir + "/top.bin");  // moved on its own, before its folder
  const std::string id = trash_them({a1, a2, dir, top});
  ASSERT_FALSE(there(a1));
  // Removing a1's parent as well means the restore has to recreate that folder before it can put
  // a1 back.
  fs::remove_all(scratch() + "/one");  // the parent folder is gone too

  auto r = restore_cleanup(std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->batchId, id);
  // The expected order is the batch's stored order, where top comes before its folder dir, not the
  // order the paths were trashed in.
  EXPECT_EQ(r->restored, (std::vector<std::string>{a1, top, a2, dir}));  // in the batch's order
  EXPECT_TRUE(r->failed.empty());
  EXPECT_TRUE(there(top));
  EXPECT_EQ(fs::file_size(a1), 1000u);
  EXPECT_EQ(fs::file_size(a2), 2000u);
  EXPECT_TRUE(there(dir + "/deep/x.bin"));
  // The Trash is left empty, which shows the folder and its separately moved file both came out.
  EXPECT_TRUE(fs::is_empty(trash()));

  auto b = stored(id);
  EXPECT_TRUE(b.restored);
  // A fully restored batch keeps no items but records how many came back, here 4.
  EXPECT_TRUE(b.items.empty());
  EXPECT_EQ(b.restoredCount, 4u);
  auto ev = load_activity_store().events.at(0);
  EXPECT_EQ(ev.kind, "restore");
  EXPECT_EQ(ev.title, "Restored from Trash");
  // The detail is built from the two counts joined by a middle dot, as "4 restored · 0 failed".
  EXPECT_EQ(ev.detail, "4 restored \u00b7 0 failed");
  EXPECT_EQ(ev.bytes, 0u);

  // A restored batch is refused by id, and without an id no batch is left to choose.
  EXPECT_EQ(restore_cleanup(id).error(), "This cleanup was already restored.");
  EXPECT_EQ(restore_cleanup(std::nullopt).error(), "Nothing to restore \u2014 no recent Quorvanta cleanup in Trash.");

  JsonWriter w;
  // Shows the JSON shape: batchId, the restored paths, then failures as objects with path and
  // error.
  write_json(w, RestoreResult{"i", {"/a"}, {{"/b", "e"}}});
  EXPECT_EQ(w.str(), R"({"batchId":"i","restored":["/a"],"failed":[{"path":"/b","error":"e"}]})");
}

TEST_F(Restore, ChoosingTheBatch) {
  EXPECT_EQ(restore_cleanup(std::nullopt).error(), "Nothing to restore \u2014 no recent Quorvanta cleanup in Trash.");
  EXPECT_EQ(restore_cleanup(std::string("nope")).error(), "Cleanup batch not found");
  // Looking up a batch that does not exist leaves the data folder without a restorable.json.
  EXPECT_FALSE(fs::exists(data_dir() + "/restorable.json"));

  // An empty batch still counts as restored and logs "0 restored · 0 failed".
  store_one("empty", {});
  auto r = restore_cleanup(std::string("empty"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->restored.empty());
  EXPECT_TRUE(r->failed.empty());
  EXPECT_TRUE(stored("empty").restored);
  EXPECT_EQ(load_activity_store().events.at(0).detail, "0 restored \u00b7 0 failed");
}

TEST_F(Restore, AnOccupiedOriginalFailsAndIsRetriedLater) {
  const std::string a = file(scratch() + "/a.txt");
  const std::string b = file(scratch() + "/b.txt");
  const std::string c = file(scratch() + "/c.txt");
  const std::string id = trash_them({a, b, c});
  // b's original path is taken by a new file, so only b should fail while a and c still come back.
  write_text(b, "newer");

  auto r = restore_cleanup(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->restored, (std::vector<std::string>{a, c}));
  ASSERT_EQ(r->failed.size(), 1u);
  EXPECT_EQ(r->failed[0].path, b);
  EXPECT_EQ(r->failed[0].error, "Original path already exists: " + b + ". Rename or move it, then restore again.");
  EXPECT_EQ(read_text(b), "newer");
  // The newer file is left as it was, and the trashed b stays in the Trash.
  EXPECT_TRUE(there(trash() + "/b.txt"));
  auto batch = stored(id);
  EXPECT_FALSE(batch.restored);
  // A partial restore saves the count so far (2), keeps only the failed item, and leaves the batch
  // unrestored.
  EXPECT_EQ(batch.restoredCount, 2u);
  ASSERT_EQ(batch.items.size(), 1u);
  EXPECT_EQ(batch.items[0].trashPath, trash() + "/b.txt");
  EXPECT_EQ(load_activity_store().events.at(0).detail, "2 restored \u00b7 1 failed");

  fs::remove(b);
  // Without an id the same unfinished batch is chosen again, and its count goes from 2 to 3.
  auto again = restore_cleanup(std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->restored, std::vector<std::string>{b});
  batch = stored(id);
  EXPECT_TRUE(batch.restored);
  EXPECT_EQ(batch.restoredCount, 3u);
}

TEST_F(Restore, SourcesFoundByNameWhenTheRecordedPathIsGoneOrTaken) {
  file(trash() + "/a.txt", 100);
  file(trash() + "/a 2.txt", 200);
  file(trash() + "/n.txt", 300);
  const std::string o1 = scratch() + "/x/a.txt", o2 = scratch() + "/y/a.txt", o3 = scratch() + "/z/n.txt";
  // The second item records the same Trash path as the first and the third records none, so both
  // must be found by name; the sizes 100, 200 and 300 show which file reached which original.
  store_one("h", {{o1, trash() + "/a.txt", "a.txt"},
                  {o2, trash() + "/a.txt", "a.txt"},  // already taken by the first item
                  {o3, "", "n.txt"}});
  auto r = restore_cleanup(std::string("h"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->restored.size(), 3u);
  EXPECT_EQ(fs::file_size(o1), 100u);
  EXPECT_EQ(fs::file_size(o2), 200u);
  EXPECT_EQ(fs::file_size(o3), 300u);
}

TEST_F(Restore, NameLookupsFollowTheBatchOrderWhileFoldersComeBackFirst) {
  // Moved deepest first, so the deeper a.txt took the plain name; neither
  // Trash path was learned. The lookups go in the batch's order, so each file
  // returns to its own place although the shallower item moves back first.
  write_text(trash() + "/a.txt", "deep");
  write_text(trash() + "/a 2.txt", "shallow");
  const std::string deep = scratch() + "/x/y/a.txt", shallow = scratch() + "/z/a.txt";
  store_one("names", {{deep, "", "a.txt"}, {shallow, "", "a.txt"}});
  auto r = restore_cleanup(std::string("names"));
  ASSERT_TRUE(r) << r.error();
  // Results come in batch order, and each file's text shows it reached its own place.
  EXPECT_EQ(r->restored, (std::vector<std::string>{deep, shallow}));
  EXPECT_EQ(read_text(deep), "deep");
  EXPECT_EQ(read_text(shallow), "shallow");
}

TEST_F(Restore, FailedItemsAreKeptByPosition) {
  file(trash() + "/a.txt");
  file(trash() + "/a 2.txt");
  const std::string o = scratch() + "/a.txt";
  // The same original twice: the first comes back, the second then finds it occupied.
  store_one("dup", {{o, trash() + "/a.txt", "a.txt"}, {o, trash() + "/a 2.txt", "a.txt"}});
  auto r = restore_cleanup(std::string("dup"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->restored.size(), 1u);
  ASSERT_EQ(r->failed.size(), 1u);
  auto b = stored("dup");
  ASSERT_EQ(b.items.size(), 1u);
  // The failed item is kept by its position in the batch, with its own Trash path "a 2.txt", not
  // matched by the original path it shares with the restored one.
  EXPECT_EQ(b.items[0].trashPath, trash() + "/a 2.txt");
}

TEST_F(Restore, RecordsFromOutsideAreRefused) {
  const std::string outside = file(scratch() + "/precious.txt", 123);
  const std::string in_trash = file(trash() + "/t.txt");
  const char* msg = "Item no longer in Trash (emptied, renamed, or never recorded).";
  // Six records that must each be refused with the same message before anything is moved.
  store_one("evil", {
                        {scratch() + "/restored-here.txt", outside, "x"},          // source outside the Trash
                        {scratch() + "/r2.txt", trash() + "/../x", "x"},          // escapes the Trash
                        {"relative/t.txt", in_trash, "t.txt"},                     // target not absolute
                        {scratch() + "/a/../t.txt", in_trash, "t.txt"},            // target with ".."
                        {"/System/t.txt", in_trash, "t.txt"},                      // protected target
                        {scratch() + "/gone.txt", trash() + "/gone.txt", "gone"},  // not in the Trash any more
                    });
  auto r = restore_cleanup(std::string("evil"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->restored.empty());
  ASSERT_EQ(r->failed.size(), 6u);
  for (const auto& f : r->failed) EXPECT_EQ(f.error, msg) << f.path;
  // The file outside the Trash keeps its 123 bytes, the Trash file stays, and all six items remain
  // in the batch.
  EXPECT_EQ(fs::file_size(outside), 123u);
  EXPECT_TRUE(there(in_trash));
  EXPECT_FALSE(there(scratch() + "/restored-here.txt"));
  EXPECT_EQ(stored("evil").items.size(), 6u);
}

// Targets whose text looks harmless but that land in a protected folder: by
// repeated "/", through a link (also one that an earlier item of the batch
// puts back), or in a protected folder that does not exist yet. Each is
// refused before anything is created. The system folders used here refuse
// every new entry anyway, so a regression cannot write into them.
TEST_F(Restore, TargetsThatLandInProtectedFoldersAreRefused) {
  const std::string h = home();
  // Links in the home that point at the home's Library folder and at /proc, used by the link cases
  // below.
  ASSERT_EQ(::symlink((h + "/Library").c_str(), (h + "/lib-link").c_str()), 0);
  ASSERT_EQ(::symlink("/proc", (h + "/proc-link").c_str()), 0);
  fs::create_directories(trash());
  // This link sits in the Trash and is the batch's first item, so after it comes back to the home,
  // the last case's path passes through it.
  ASSERT_EQ(::symlink((h + "/Library").c_str(), (trash() + "/later-link").c_str()), 0);
  const char* msg = "Item no longer in Trash (emptied, renamed, or never recorded).";
  struct Case {
    std::string target;
    const char* why;
  } cases[] = {
      {h + "/Library//Caches", "repeated slashes onto the home's Caches folder"},
      {h + "/lib-link/Logs", "through a link onto the home's Logs folder"},
      {h + "/Library//Mobile Documents//x", "into a protected folder that is missing"},
      {"//proc//newdir//x", "repeated slashes into a system folder"},
      {h + "/proc-link/newdir/x", "through a link into a system folder"},
      {h + "/later-link/Caches", "through a link restored by the same batch"},
  };
  std::vector<RestorableItem> items;
  // Listed before every case, so it is restored before the target that relies on it is checked.
  items.push_back({h + "/later-link", trash() + "/later-link", "later-link"});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "t" + std::to_string(i);
    items.push_back({cases[i].target, file(trash() + "/" + name), name});
  }
  store_one("tricks", items);
  auto r = restore_cleanup(std::string("tricks"));
  ASSERT_TRUE(r) << r.error();
  // Only the link itself comes back; every case fails, in case order, and its Trash file stays.
  EXPECT_EQ(r->restored, std::vector<std::string>{h + "/later-link"});
  ASSERT_EQ(r->failed.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r->failed[i].path, cases[i].target) << cases[i].why;
    EXPECT_EQ(r->failed[i].error, msg) << cases[i].why;
    EXPECT_TRUE(there(trash() + "/t" + std::to_string(i))) << cases[i].why;
  }
  // None of the protected Library folders was created in the home along the way.
  for (const char* made : {"/Library/Caches", "/Library/Logs", "/Library/Mobile Documents"})
    EXPECT_FALSE(there(h + made)) << made;
}

TEST_F(Restore, ParentThatCannotBeCreated) {
  const std::string a = file(scratch() + "/p/a.txt");
  const std::string id = trash_them({a});
  fs::remove_all(scratch() + "/p");
  // A file now stands where the parent folder was, so recreating the folder fails with EEXIST
  // (17), and the error names the folder.
  write_text(scratch() + "/p", "a file where the folder was");
  auto r = restore_cleanup(id);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->failed.size(), 1u);
  EXPECT_EQ(r->failed[0].error, "Could not recreate folder " + scratch() + "/p: File exists (os error 17)");
  EXPECT_TRUE(there(trash() + "/a.txt"));
}

TEST_F(Restore, WhatAppearsAtTheOriginalAfterTheCheckIsNeverReplaced) {
  // A file, and a folder, that turn up at the original path once it was
  // found free: the rename leaves both where they are, and so does every
  // other way back.
  const std::string a = file(scratch() + "/a.txt", 1000);
  const std::string d = scratch() + "/d";
  file(d + "/inner.bin", 2000);
  const std::string id = trash_them({a, d});
  // The hook runs after the original was found free and just before the rename; it puts a file at
  // a.txt and an empty folder at d.
  restore_seams().before_rename = [](const std::string& original) {
    if (original.ends_with("a.txt")) write_text(original, "newer");
    else make_dirs(original);
  };
  auto r = restore_cleanup(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->restored.empty());
  ASSERT_EQ(r->failed.size(), 2u);
  for (const auto& f : r->failed)
    EXPECT_EQ(f.error, "Original path already exists: " + f.path + ". Rename or move it, then restore again.");
  EXPECT_EQ(read_text(a), "newer");
  // The folder that appeared is not merged into: it stays empty and the trashed contents stay in
  // the Trash.
  EXPECT_TRUE(fs::is_empty(d));
  EXPECT_EQ(fs::file_size(trash() + "/a.txt"), 1000u);
  EXPECT_EQ(fs::file_size(trash() + "/d/inner.bin"), 2000u);
  EXPECT_EQ(stored(id).items.size(), 2u);
  // No line in the log starts with "osascript move", so no fallback was tried after the path was
  // found taken.
  for (const auto& l : log_lines()) EXPECT_EQ(l.rfind("osascript move", 0), std::string::npos) << l;
}

TEST_F(Restore, FileManagerMovesWhenRenameFails) {
  const std::string a = file(scratch() + "/a.txt");
  const std::string id = trash_them({a});
  // With rename failing, the next way back is the file-manager move, whose command the log's last
  // line records.
  fail_rename();
  auto r = restore_cleanup(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->restored, std::vector<std::string>{a});
  EXPECT_EQ(log_lines().back(), "osascript move " + trash() + "/a.txt -> " + a);
}

TEST_F(Restore, CopiesBackWithoutFollowingLinks) {
  const std::string dir = scratch() + "/tree";
  const std::string f = file(dir + "/sub/data.bin", 7000);
  ::chmod(f.c_str(), 0640);
  // Sets the access and modification times to the same fixed second, so the copy's modification
  // time can be compared exactly.
  struct timespec t[2] = {{1600000000, 0}, {1600000000, 0}};
  ::utimensat(AT_FDCWD, f.c_str(), t, 0);
  const std::string outside = file(scratch() + "/outside/big.bin", 9000);
  fs::create_symlink(scratch() + "/outside", dir + "/link-out");
  // A link to its own parent folder; following it while copying would loop.
  fs::create_symlink("..", dir + "/sub/loop");
  const std::string lone = scratch() + "/lone-link";
  fs::create_symlink("/nowhere", lone);
  const std::string id = trash_them({dir, lone});

  fail_rename();
  // Rename and the file-manager move both fail, which leaves copying as the only way back.
  env("QV_OSASCRIPT_MOVE_MODE", "fail");
  auto r = restore_cleanup(id);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->restored.size(), 2u) << (r->failed.empty() ? "" : r->failed[0].error);
  EXPECT_EQ(fs::file_size(f), 7000u);
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // The copy keeps the file's permission bits and modification time.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_TRUE(fs::is_symlink(dir + "/link-out"));
  // Links come back as links with their own text, including the loop and the dangling lone link.
  EXPECT_EQ(fs::read_symlink(dir + "/sub/loop"), "..");
  EXPECT_EQ(fs::read_symlink(lone), "/nowhere");
  EXPECT_EQ(fs::file_size(outside), 9000u);  // the link's target was neither copied nor removed
  EXPECT_TRUE(fs::is_empty(trash()));
}

TEST_F(Restore, RemovalFailureAfterACopy) {
  const std::string a = file(scratch() + "/a.txt");
  const std::string b = file(scratch() + "/b.txt");
  const std::string id = trash_them({a, b});
  fail_rename();
  env("QV_OSASCRIPT_MOVE_MODE", "fail");
  // The copy succeeds, but removing the Trash source fails: EACCES for a.txt and EBUSY for b.txt.
  restore_seams().remove_tree = [&](const std::string& p) -> Result<void> {
    if (p.find("a.txt") != std::string::npos) return fail(os_error_text(EACCES));
    return fail(os_error_text(EBUSY));
  };
  auto r = restore_cleanup(id);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->failed.size(), 2u);
  EXPECT_EQ(r->failed[0].error,
            "Permission denied moving out of Trash \u2014 grant Full Disk Access to Quorvanta, then try Restore again.");
  EXPECT_EQ(r->failed[1].error, "Device or resource busy (os error 16)");
  // After a failed removal the copy stays at the original and the source stays in the Trash, so
  // both exist.
  EXPECT_TRUE(there(a));  // the copy stays
  EXPECT_TRUE(there(trash() + "/a.txt"));
}

TEST(CopyTree, CopiesFoldersAndLinksAndReportsTheFirstError) {
  TempHome h;
  const std::string src = h.root() + "/src", dst = h.root() + "/out/dst";
  write_text(src + "/a/b/c.txt", "c");
  write_text(src + "/top.txt", "t");
  fs::create_symlink("a", src + "/to-a");
  // Copies a nested folder, a plain file and a relative link, keeping the link's text "a" rather
  // than copying its target.
  auto copied = copy_tree(src, dst);
  EXPECT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_text(dst + "/a/b/c.txt"), "c");
  EXPECT_EQ(read_text(dst + "/top.txt"), "t");
  EXPECT_EQ(fs::read_symlink(dst + "/to-a"), "a");
  // A missing source reports ENOENT (2), and copying again onto the existing destination stops at
  // EEXIST (17).
  EXPECT_EQ(copy_tree(h.root() + "/missing", h.root() + "/x").error(), "No such file or directory (os error 2)");
  // An existing file in the way stops the copy.
  EXPECT_EQ(copy_tree(src, dst).error(), "File exists (os error 17)");
}

TEST(MoveBackScript, IsTheFixedTemplate) {
  // Both paths are placed inside AppleScript string literals with a backslash before each quote
  // and backslash, so /o\a becomes /o\\a and "1" becomes \"1\".
  EXPECT_EQ(move_back_script("/T/a \"1\"", "/o\\a"),
            "\nuse framework \"Foundation\"\nuse scripting additions\n"
            "set fm to current application's NSFileManager's defaultManager()\n"
            "set srcURL to current application's NSURL's fileURLWithPath:\"/T/a \\\"1\\\"\"\n"
            "set dstURL to current application's NSURL's fileURLWithPath:\"/o\\\\a\"\n"
            "set {ok, theError} to fm's moveItemAtURL:srcURL toURL:dstURL |error|:(reference)\n"
            "if theError is not missing value then error (theError's localizedDescription as text)\n"
            "return ok as boolean\n");
}
