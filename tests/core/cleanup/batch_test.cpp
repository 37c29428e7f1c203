/*
 * Tests moving staged items to the Trash and recording each run as a restorable batch.
 * move_staged_to_trash and move_paths_to_trash move the files, write a CleanupBatch into
 * restorable.json in the data folder, log an activity event and unstage what moved. Environment
 * settings from the fixture make chosen moves fail. Further tests cover the 50-batch cap, saving
 * through BatchJournal, reading both the object and array forms of the store, and the listing
 * commands.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core/base/activity.h"
#include "core/cleanup/cleanup_fixture.h"
#include "core/cleanup/restore_store.h"
#include "core/cleanup/staging.h"
#include "core/cleanup/trash_commands.h"
#include "core/base/json.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// Adds an AppScan holding the staged set, plus a builder for batches with a fixed time. Each item
// is built as {originalPath, trashPath, name}, with an empty trashPath.
class Batches : public CleanupTest {
 protected:
  AppScan scan;
  std::string store_file() const { return data_dir() + "/restorable.json"; }
  void write_store(const std::string& text) { write_text(store_file(), text); }
  static CleanupBatch batch(const std::string& id, bool restored, size_t items) {
    CleanupBatch b;
    b.id = id;
    b.at = 1700000000;
    b.restored = restored;
    for (size_t i = 0; i < items; ++i) b.items.push_back({"/o/" + std::to_string(i), "", std::to_string(i)});
    return b;
  }
};

}  // namespace

TEST_F(Batches, StagedRunRecordsABatchOfWhatMoved) {
  std::vector<std::string> paths;
  uint64_t total = 0;
  for (const char* n : {"a.txt", "b.txt", "keep.txt", "d.txt"}) {
    // The files are 3000, 8000, 13000 and 18000 bytes, so each staged item has its own size.
    paths.push_back(file(scratch() + "/" + n, 3000 + paths.size() * 5000));
    ASSERT_TRUE(stage_path(scan, paths.back(), "cleanup"));
  }
  for (const auto& it : clone_staged_list(scan)) total += it.sizeOnDisk;
  // One old batch is already there; the new one goes in front of it.
  Store old;
  old.batches.push_back(batch("old", false, 1));
  ASSERT_TRUE(save_restore_store(old).ok());

  // These settings make both ways of moving fail, with the tool's error text, for paths that match
  // "keep". So keep.txt fails and the other three move.
  env("QV_OSASCRIPT_MODE", "fail");
  env("QV_OSASCRIPT_MATCH", "keep");
  env("QV_TRASH_TOOL_MODE", "fail");
  env("QV_TRASH_TOOL_MATCH", "keep");
  env("QV_TRASH_TOOL_ERROR", "locked by a test");
  auto r = move_staged_to_trash(scan);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->removed.size(), 3u);
  ASSERT_EQ(r->failed.size(), 1u);
  EXPECT_EQ(r->failed[0].path, paths[2]);
  EXPECT_EQ(r->failed[0].error, "locked by a test");
  // restorableCount counts only the moved items that were written into the saved batch.
  EXPECT_EQ(r->restorableCount, 3u);
  ASSERT_TRUE(r->batchId);

  auto store = load_restore_store();
  ASSERT_EQ(store.batches.size(), 2u);
  const auto& b = store.batches[0];
  EXPECT_EQ(b.id, *r->batchId);
  EXPECT_EQ(b.bytes, total);  // every staged item counts, moved or not
  EXPECT_FALSE(b.restored);
  EXPECT_EQ(b.restoredCount, 0u);
  ASSERT_EQ(b.items.size(), 3u);
  EXPECT_EQ(b.items[0].originalPath, paths[0]);
  // The Trash path is found in the home's .Trash under the file's own name.
  EXPECT_EQ(b.items[0].trashPath, trash() + "/a.txt");
  EXPECT_EQ(b.items[0].name, "a.txt");
  EXPECT_EQ(store.batches[1].id, "old");

  // Only the item that failed stays staged.
  auto staged = clone_staged_list(scan);
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0].path, paths[2]);

  auto act = load_activity_store();
  ASSERT_FALSE(act.events.empty());
  EXPECT_EQ(act.events[0].kind, "cleanup");
  EXPECT_EQ(act.events[0].title, "Moved items to Trash");
  EXPECT_EQ(act.events[0].detail, "3 moved \u00b7 1 failed \u00b7 restore available (3)");
  EXPECT_EQ(act.events[0].bytes, total);

  // The file: indented by two spaces, no final newline.
  std::string text = read_text(store_file());
  // rfind with position 0 returns 0 only when the text starts with this prefix, which fixes the
  // two-space indent.
  EXPECT_EQ(text.rfind("{\n  \"batches\": [\n    {\n      \"id\": \"", 0), 0u) << text;
  EXPECT_EQ(text.back(), '}');
}

TEST_F(Batches, NothingMovedIsAnErrorAndGivesNothingBack) {
  const std::string a = file(scratch() + "/a.txt");
  const std::string b = file(scratch() + "/b.txt");
  env("QV_OSASCRIPT_MODE", "fail");
  env("QV_TRASH_TOOL_MODE", "fail");
  env("QV_TRASH_TOOL_ERROR", "nope");
  for (const auto& p : {a, b}) ASSERT_TRUE(stage_path(scan, p, "manual"));
  auto r = move_staged_to_trash(scan);
  ASSERT_FALSE(r);
  // The error gives the count of failures and then the first failed path with its error text.
  EXPECT_EQ(r.error(), "Could not move to Trash (2 failed). First error: " + a + " \u2014 nope");
  // Nothing moved, so no store file is created.
  EXPECT_FALSE(fs::exists(store_file()));
  EXPECT_EQ(clone_staged_list(scan).size(), 2u);
  auto act = load_activity_store();
  ASSERT_EQ(act.events.size(), 1u);
  EXPECT_EQ(act.events[0].detail, "0 moved \u00b7 2 failed");
  EXPECT_EQ(act.events[0].bytes, 0u);
  EXPECT_EQ(act.givenBackTotal, 0u);
  // A store that was there is left byte for byte, unreadable as it is.
  write_store("[not a store");
  // The run still fails, and the unreadable store file is not replaced.
  ASSERT_FALSE(move_staged_to_trash(scan));
  EXPECT_EQ(read_text(store_file()), "[not a store");

  unstage_all(scan);
  // An empty staged set is refused before any move is tried.
  EXPECT_EQ(move_staged_to_trash(scan).error(), "Nothing staged to move to Trash");
}

TEST_F(Batches, PathsCommandUnstagesWhatMovedAndRecordsNoBytes) {
  const std::string a = file(scratch() + "/a.txt");
  const std::string b = file(scratch() + "/b.txt");
  ASSERT_TRUE(stage_path(scan, a, "manual"));
  ASSERT_TRUE(stage_path(scan, b, "manual"));
  // Only the given path moves, and it is taken out of the staged set. b stays staged.
  auto r = move_paths_to_trash(scan, {a});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->removed, std::vector<std::string>{a});
  EXPECT_FALSE(r->snapshot);  // no scan yet
  ASSERT_EQ(clone_staged_list(scan).size(), 1u);
  EXPECT_EQ(clone_staged_list(scan)[0].path, b);
  // Batches from this command record 0 bytes, and so do their activity events.
  EXPECT_EQ(load_restore_store().batches.at(0).bytes, 0u);
  EXPECT_EQ(load_activity_store().events.at(0).bytes, 0u);

  std::string answer = write_trash_result(r.value());
  // Keys come in a fixed order with no spaces, and a missing snapshot is written as null.
  EXPECT_EQ(answer, "{\"removed\":[" + json_string(a) + "],\"failed\":[],\"snapshot\":null,\"batchId\":\"" +
                        *r->batchId + "\",\"restorableCount\":1}");
}

TEST_F(Batches, LookupsNeverShareOneTrashEntry) {
  // Two moved items of the same name; only one Trash entry of that name exists
  // and it is already the first item's.
  file(trash() + "/a.txt");
  TrashRun run;
  // pairs holds the Trash path already found for each moved item, or "" when none was found at
  // move time.
  run.moved = {"/x/a.txt", "/y/a.txt", "/z/b.txt"};
  run.pairs = {{"/x/a.txt", trash() + "/a.txt"}, {"/y/a.txt", ""}, {"/z/b.txt", ""}};
  file(trash() + "/b 2.txt");
  // The last argument is the byte count recorded for the batch.
  auto r = record_cleanup_batch(scan, run, 0);
  ASSERT_TRUE(r) << r.error();
  auto items = load_restore_store().batches.at(0).items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].trashPath, trash() + "/a.txt");
  // The only "a.txt" entry in the Trash already belongs to the first item, so the second one stays
  // without a Trash path.
  EXPECT_EQ(items[1].trashPath, "");
  EXPECT_EQ(items[2].trashPath, trash() + "/b 2.txt");  // looked up again when the batch is built
}

TEST_F(Batches, KeepsTheFiftyNewestAndOffersNoBatchItCouldNotSave) {
  Store s;
  // The store is already full, holding b0 to b49.
  for (int i = 0; i < 50; ++i) s.batches.push_back(batch("b" + std::to_string(i), false, 1));
  ASSERT_TRUE(save_restore_store(s).ok());
  const std::string a = file(scratch() + "/a.txt");
  auto r = move_paths_to_trash(scan, {a});
  ASSERT_TRUE(r);
  auto store = load_restore_store();
  ASSERT_EQ(store.batches.size(), 50u);
  EXPECT_EQ(store.batches.front().id, *r->batchId);
  // The new batch goes to the front and b49, at the end, is dropped, so 50 remain.
  EXPECT_EQ(store.batches.back().id, "b48");

  // A store that cannot be written: the item still moves, but the answer and
  // the activity offer no restore.
  fs::remove(store_file());
  // A non-empty folder sits where the store file belongs, so saving the store fails.
  fs::create_directories(store_file() + "/x");  // cannot be replaced by a file
  const std::string b = file(scratch() + "/b.txt");
  auto again = move_paths_to_trash(scan, {b});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->removed, std::vector<std::string>{b});
  EXPECT_FALSE(there(b));
  // Because the batch could not be saved, no batch id is offered.
  EXPECT_FALSE(again->batchId);
  EXPECT_EQ(again->restorableCount, 0u);
  EXPECT_EQ(load_activity_store().events.at(0).detail, "1 moved \u00b7 0 failed");
  EXPECT_NE(write_trash_result(*again).find("\"batchId\":null,\"restorableCount\":0}"), std::string::npos);
}

TEST_F(Batches, JournalSavesInTheStoreLayout) {
  // What the journal writes is the text of the whole store as JsonWriter
  // writes it, with the changing batch in its place.
  auto expected = [](std::vector<CleanupBatch> batches) {
    Store s;
    s.batches = std::move(batches);
    JsonWriter w(true);
    write_json(w, s);
    return w.take();
  };
  auto loaded = [&](size_t n) {
    Store s;
    // Batch i is restored when i is odd and holds i % 3 items.
    for (size_t i = 0; i < n; ++i) s.batches.push_back(batch("b" + std::to_string(i), i % 2 == 1, i % 3));
    return s;
  };
  CleanupBatch mine = batch("mine", false, 2);
  mine.items[1] = {"/o/\"q\"\\ \u00fc", "/t/x\ny", "\u00fc"};
  CleanupBatch empty = batch("empty", false, 0);

  struct Case {
    size_t loaded;
    std::optional<size_t> at;  // none: a new batch
    const CleanupBatch* batch;
    size_t from, to;  // the loaded batches kept: [from, to) with `batch` placed at `at` (front when new)
  } cases[] = {
      {0, std::nullopt, &mine, 0, 0},  {3, std::nullopt, &mine, 0, 3},   {50, std::nullopt, &mine, 0, 49},
      {3, std::nullopt, &empty, 0, 3}, {0, std::nullopt, &empty, 0, 0}, {3, 0, &mine, 0, 3},
      {3, 1, &empty, 0, 3},            {3, 2, &mine, 0, 3},
  };
  for (const auto& c : cases) {
    const Store s = loaded(c.loaded);
    // for_batch_at replaces the batch at that index, and for_new_batch puts the batch in front.
    BatchJournal j = c.at ? BatchJournal::for_batch_at(s, *c.at) : BatchJournal::for_new_batch(s);
    ASSERT_TRUE(j.save(*c.batch).ok());
    EXPECT_TRUE(j.written());
    std::vector<CleanupBatch> want(s.batches.begin() + c.from, s.batches.begin() + c.to);
    if (!c.at && !c.batch->items.empty()) want.insert(want.begin(), *c.batch);
    // A batch saved in place replaces the loaded batch at its index, so the count stays the same.
    if (c.at) want[*c.at] = *c.batch;
    EXPECT_EQ(read_text(store_file()), expected(want)) << c.loaded << " " << c.at.value_or(99);
  }
}

TEST_F(Batches, ReaderAcceptsBothRecordFormsAndRejectsBadShapes) {
  // In the object form the keys may come in any order.
  const std::string item_obj = R"({"name":"a","trashPath":"/t/a","originalPath":"/o/a"})";
  // An unknown key such as "extra" is skipped.
  const std::string batch_obj = R"({"restoredCount":2,"restored":false,"items":[)" + item_obj +
                                R"(],"bytes":5,"at":-3,"id":"x","extra":1})";
  // The array form lists id, at, bytes, items, restored and restoredCount in that order. Each item
  // is a list of originalPath, trashPath and name.
  const std::string batch_arr = R"(["y",7,0,[["/o/b","","b"]],true,0])";
  // White space around the document and unknown top-level keys are accepted.
  auto ok = parse_restore_store("  {\"other\":[1],\"batches\":[" + batch_obj + "," + batch_arr + "]} \n");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->batches.size(), 2u);
  EXPECT_EQ(ok->batches[0].at, -3);
  EXPECT_EQ(ok->batches[0].restoredCount, 2u);
  EXPECT_EQ(ok->batches[0].items[0].originalPath, "/o/a");
  EXPECT_EQ(ok->batches[1].id, "y");
  EXPECT_TRUE(ok->batches[1].restored);
  // The store may also be an array whose single element is the list of batches.
  ASSERT_TRUE(parse_restore_store("[[" + batch_arr + "]]"));

  // Rejected shapes include duplicate keys, negative bytes, a restoredCount of 2^32 or more, a
  // fractional time, short arrays, text after the document and a batches value that is not a list.
  const char* bad[] = {
      "[]",
      R"([{"id":"x","at":1,"bytes":0,"items":[],"restored":false,"restoredCount":0}])",  // bare list
      R"({"batches":[{"id":"x","at":1,"bytes":0,"items":[],"restored":false}]})",       // no restoredCount
      R"({"batches":[{"id":"x","at":1,"bytes":-1,"items":[],"restored":false,"restoredCount":0}]})",
      R"({"batches":[{"id":"x","at":1,"bytes":0,"items":[],"restored":false,"restoredCount":4294967296}]})",
      R"({"batches":[{"id":"x","at":1.5,"bytes":0,"items":[],"restored":false,"restoredCount":0}]})",
      R"({"batches":[["x",1,0,[],false]]})",
      R"({"batches":[["x",1,0,[["/o","/t"]],false,0]]})",
      R"({"batches":[],"batches":[]})",
      R"({"batches":[{"id":"x","id":"y","at":1,"bytes":0,"items":[],"restored":false,"restoredCount":0}]})",
      R"({"batches":[]} x)",
      R"({"batches":{}})",
      "not json",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_restore_store(text)) << text;

  // A bad file reads as empty, and the next run replaces it with the new batch alone.
  write_store(bad[2]);
  // A store that cannot be parsed loads as empty instead of failing.
  EXPECT_TRUE(load_restore_store().batches.empty());
  const std::string a = file(scratch() + "/a.txt");
  ASSERT_TRUE(move_paths_to_trash(scan, {a}));
  // The next run writes the new batch alone in place of the bad file.
  EXPECT_EQ(load_restore_store().batches.size(), 1u);
}

TEST_F(Batches, ListingCommandsReadTheStore) {
  EXPECT_TRUE(list_restorable().empty());
  EXPECT_FALSE(latest_restorable());
  Store s;
  s.batches = {batch("restored", true, 1), batch("empty", false, 0), batch("wanted", false, 2),
               batch("later", false, 1)};
  ASSERT_TRUE(save_restore_store(s).ok());
  EXPECT_EQ(list_restorable().size(), 4u);
  ASSERT_TRUE(latest_restorable());
  // The first batch is already restored and the second has no items, so "wanted" is the first one
  // that qualifies and is chosen over "later".
  EXPECT_EQ(latest_restorable()->id, "wanted");
  // A single batch is written compactly with its fields in a fixed order.
  EXPECT_EQ(write_cleanup_batch(s.batches[1]),
            R"({"id":"empty","at":1700000000,"bytes":0,"items":[],"restored":false,"restoredCount":0})");
}
