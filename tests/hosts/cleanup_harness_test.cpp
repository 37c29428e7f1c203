// The staging, Trash and restore commands through the harness, with the
// stand-ins: the texts the page receives, byte for byte.

#include <filesystem>

#include <gtest/gtest.h>

#include "core/cleanup/cleanup_fixture.h"
#include "support/harness_client.h"

using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// Fixture over CleanupTest, whose helpers (home, scratch, trash, file, there, log_lines, data_dir)
// every test here uses. Each test builds its own Harness from opts, so the tool behaviour is
// picked per harness through environment variables.
class HarnessCleanup : public CleanupTest {
 protected:
  HarnessOptions opts(std::map<std::string, std::string> env = {}, std::string tool = "") const {
    HarnessOptions o;
    o.args = {"--trash-lookup-wait-ms", "0", "--trash-tool",
              tool.empty() ? std::string(QV_STANDINS_DIR) + "/trash-tool" : tool};
    o.env = std::move(env);
    // Set after env is moved in, so every harness logs to the fixture's log whatever the caller
    // passed; log_lines reads that log back.
    o.env["QV_STANDIN_LOG"] = log_;
    return o;
  }
  // Starts a scan and waits for scan-complete. The snapshot, node and category commands a test
  // sends afterwards rely on that scan having finished.
  static void scan(Harness& h) {
    ASSERT_TRUE(h.call("start_scan").ok);
    auto done = h.wait_event("scan-complete");
    ASSERT_TRUE(done) << "no scan-complete";
  }
};

// The empty-list check and the Library Logs check get this same refusal text.
const std::string kNothingDeletable =
    "Nothing deletable to move \u2014 Library Caches/Logs folders themselves cannot be trashed; their contents "
    "were empty or locked.";

}  // namespace

// Stages a folder, a file beside it and a file inside the folder, moves all three to the Trash as
// one batch, then restores that batch, checking the returned texts byte for byte.
TEST_F(HarnessCleanup, StageMoveAndRestoreAfterAScan) {
  const std::string docs = home() + "/Documents";
  const std::string proj = docs + "/proj";
  file(proj + "/a.bin", 50000);
  file(proj + "/sub/b.bin", 30000);
  const std::string note = file(docs + "/note.txt", 9000);
  Harness h(opts());
  scan(h);
  auto before = h.call("get_snapshot").value;
  auto proj_node = h.call("get_node", {{"path", proj}}).value;
  ASSERT_TRUE(proj_node.is_object());

  // The trailing slash is dropped: the entry carries proj without it, its size equals the scanned
  // node's sizeOnDisk, and a missing source is answered as "manual".
  auto staged = h.call("stage_path", {{"path", proj + "/"}});
  ASSERT_TRUE(staged.ok) << staged.error;
  EXPECT_EQ(staged.raw, "[{\"path\":\"" + proj + "\",\"name\":\"proj\",\"sizeOnDisk\":" +
                            std::to_string(proj_node["sizeOnDisk"].get<uint64_t>()) + ",\"source\":\"manual\"}]");
  // A file inside an already staged folder is staged as its own entry, so three entries result; a
  // null source is taken like a missing one.
  ASSERT_TRUE(h.call("stage_path", {{"path", note}, {"source", "find"}}).ok);
  ASSERT_TRUE(h.call("stage_path", {{"path", proj + "/a.bin"}, {"source", nullptr}}).ok);
  EXPECT_EQ(h.call("get_staged").value.size(), 3u);

  auto moved = h.call("move_staged_to_trash");
  ASSERT_TRUE(moved.ok) << moved.error;
  const auto& v = moved.value;
  // Deepest first: the file inside the folder goes before the folder.
  EXPECT_EQ(v["removed"], (OJson::array({proj + "/a.bin", note, proj})));
  EXPECT_EQ(v["failed"], OJson::array());
  EXPECT_EQ(v["restorableCount"], 3);
  // The snapshot returned with the move is the one get_snapshot answers afterwards. The folder's
  // node is gone and the staging list is empty.
  EXPECT_LT(v["snapshot"]["totalOnDisk"].get<uint64_t>(), before["totalOnDisk"].get<uint64_t>());
  EXPECT_EQ(v["snapshot"]["totalItems"].get<uint64_t>(), before["totalItems"].get<uint64_t>() - 3);
  EXPECT_EQ(h.call("get_snapshot").value, v["snapshot"]);
  EXPECT_TRUE(h.call("get_node", {{"path", proj}}).value.is_null());
  EXPECT_EQ(h.call("get_staged").raw, "[]");
  // The first script call names a.bin, which matches the deepest-first order of removed.
  EXPECT_EQ(log_lines().front(), "osascript trash " + proj + "/a.bin");

  auto latest = h.call("latest_restorable");
  ASSERT_TRUE(latest.value.is_object());
  EXPECT_EQ(latest.value["id"], v["batchId"]);
  EXPECT_EQ(h.call("list_restorable").value, OJson::array({latest.value}));
  // The store file is checked only at its ends: pretty-printed with two-space indents, the batches
  // array first, and a closing brace on its own line.
  const std::string text = read_text(data_dir() + "/restorable.json");
  EXPECT_EQ(text.rfind("{\n  \"batches\": [\n    {\n      \"id\": ", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 2), "\n}");

  // A null batchId restores the latest batch. restored lists the three paths in the order they
  // were removed, and b.bin under sub comes back with its folder.
  auto restored = h.call("restore_cleanup", {{"batchId", nullptr}});
  ASSERT_TRUE(restored.ok) << restored.error;
  EXPECT_EQ(restored.raw, "{\"batchId\":" + v["batchId"].dump() + ",\"restored\":[" + OJson(proj + "/a.bin").dump() +
                              "," + OJson(note).dump() + "," + OJson(proj).dump() + "],\"failed\":[]}");
  EXPECT_TRUE(there(proj + "/sub/b.bin"));
  EXPECT_TRUE(there(proj + "/a.bin"));
  EXPECT_TRUE(there(note));
  // A batch that was restored can't be restored again and is no longer offered as the latest.
  EXPECT_EQ(h.call("restore_cleanup", {{"batchId", v["batchId"]}}).error, "This cleanup was already restored.");
  EXPECT_TRUE(h.call("latest_restorable").value.is_null());
}

// Sends move_paths_to_trash once per case from a fresh harness, so each case's environment and
// tool path apply. A failing case must leave the item where it was.
TEST_F(HarnessCleanup, TrashBranchesAnswerTheirTexts) {
  const std::string p = scratch() + "/item.txt";
  // The error text for a batch of one path that failed: the path, a dash, then its own message.
  auto first_error = [&](const std::string& path, const std::string& msg) {
    return "Could not move to Trash (1 failed). First error: " + path + " \u2014 " + msg;
  };
  struct Case {
    std::map<std::string, std::string> env;
    std::string tool;  // empty: the stand-in
    std::string path;
    std::string error;  // empty: the move succeeds
  } cases[] = {
      {{}, "", "relative/x", first_error("relative/x", "Path must be absolute: relative/x")},
      {{}, "", "", first_error("", "Invalid path: ")},
      {{}, "", scratch() + "/a/../b", first_error(scratch() + "/a/../b", "Invalid path: " + scratch() + "/a/../b")},
      {{}, "", home(), first_error(home(), "Protected path cannot be trashed: " + home())},
      {{}, "", "/usr/bin", first_error("/usr/bin", "Protected path cannot be trashed: /usr/bin")},
      {{{"QV_OSASCRIPT_MODE", "fail"}}, scratch() + "/none", p, first_error(p, "No Trash API available on this Mac")},
      {{{"QV_OSASCRIPT_MODE", "fail"}, {"QV_TRASH_TOOL_MODE", "fail-silent"}}, "", p, first_error(p, "trash failed")},
      {{{"QV_OSASCRIPT_MODE", "fail"}, {"QV_TRASH_TOOL_MODE", "fail"}, {"QV_TRASH_TOOL_ERROR", "  tool says no  "}},
       "", p, first_error(p, "tool says no")},
      {{{"QV_OSASCRIPT_MODE", "permission"}, {"QV_TRASH_TOOL_MODE", "permission"}}, "", p,
       first_error(p, "Permission denied or item locked by macOS.")},
      {{{"QV_OSASCRIPT_MODE", "fail"}}, "", p, ""},      // the fallback tool moves it
      {{{"QV_OSASCRIPT_MODE", "silent"}}, "", p, ""},    // found in the Trash by name
      {{{"QV_OSASCRIPT_MODE", "moved-fail"}}, "", p, ""},
  };
  // The item is recreated and the Trash emptied before each case, so a success can't leak into the
  // next case and the Trash check sees only this case's move.
  for (const auto& c : cases) {
    file(p);
    fs::remove_all(trash());
    Harness h(opts(c.env, c.tool));
    auto r = h.call("move_paths_to_trash", {{"paths", OJson::array({c.path})}});
    // On success the item sits in the Trash under its own name, and the latest restorable batch
    // records that Trash path.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.value["removed"], OJson::array({p}));
      EXPECT_EQ(r.value["restorableCount"], 1);
      EXPECT_TRUE(there(trash() + "/item.txt"));
      EXPECT_EQ(h.call("latest_restorable").value["items"][0]["trashPath"], trash() + "/item.txt");
    } else {
      EXPECT_FALSE(r.ok) << c.path;
      EXPECT_EQ(r.error, c.error);
      EXPECT_TRUE(there(p));
    }
  }

  // With the default tools, an empty list and an empty Library Logs folder both get the
  // nothing-deletable text. A missing or mistyped paths key fails argument parsing before any move
  // is tried.
  Harness h(opts());
  EXPECT_EQ(h.call("move_paths_to_trash", {{"paths", OJson::array()}}).error, kNothingDeletable);
  fs::create_directories(home() + "/Library/Logs");
  EXPECT_EQ(h.call("move_paths_to_trash", {{"paths", {home() + "/Library/Logs"}}}).error, kNothingDeletable);
  EXPECT_EQ(h.call("move_paths_to_trash").error,
            "invalid args `paths` for command `move_paths_to_trash`: command move_paths_to_trash missing required key "
            "paths");
  EXPECT_EQ(h.call("move_paths_to_trash", {{"paths", "/x"}}).error.rfind("invalid args `paths` for command "
                                                                          "`move_paths_to_trash`: invalid type: ",
                                                                          0),
            0u);
  EXPECT_EQ(h.call("move_staged_to_trash").error, "Nothing staged to move to Trash");

  // Both tools answer permission denied and ~/Library/Mail is absent. Together these give the Full
  // Disk Access text in place of the per-path message the permission case above gets.
  file(p);
  fs::remove_all(home() + "/Library/Mail");  // no Full Disk Access
  Harness blocked(opts({{"QV_OSASCRIPT_MODE", "permission"}, {"QV_TRASH_TOOL_MODE", "permission"}}));
  EXPECT_EQ(blocked.call("move_paths_to_trash", {{"paths", {p}}}).error,
            "macOS blocked Trash (permission denied). Grant Full Disk Access: System Settings \u2192 Privacy & "
            "Security \u2192 Full Disk Access \u2192 enable Quorvanta, then quit and reopen the app.");
}

// Refusals come first, and none of the failing stage_path calls may leave anything staged, as the
// get_staged check after them confirms.
TEST_F(HarnessCleanup, StagingCommands) {
  Harness h(opts());
  const std::string f = file(scratch() + "/f.bin", 8000);
  EXPECT_EQ(h.call("stage_path", {{"path", home()}}).error, "Protected path cannot be staged: " + home());
  EXPECT_EQ(h.call("stage_path", {{"path", scratch() + "/nope"}}).error, "Path not found: " + scratch() + "/nope");
  EXPECT_EQ(h.call("stage_path").error,
            "invalid args `path` for command `stage_path`: command stage_path missing required key path");
  // A number as source is refused.
  EXPECT_FALSE(h.call("stage_path", {{"path", f}, {"source", 3}}).ok);
  fs::create_directories(home() + "/Library/Caches");
  EXPECT_EQ(h.call("stage_path", {{"path", home() + "/Library/Caches"}}).error,
            "Cannot stage Library Caches/Logs itself. No removable children found \u2014 grant Full Disk Access and "
            "re-scan.");
  EXPECT_EQ(h.call("get_staged").raw, "[]");

  // Staged with source "duplicates". Unstaging f with a trailing slash leaves the entry in place
  // (one entry answered), while unstaging f itself empties the list.
  auto s = h.call("stage_path", {{"path", f}, {"source", "duplicates"}});
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.value[0]["source"], "duplicates");
  EXPECT_EQ(h.call("unstage_path", {{"path", f + "/"}}).value.size(), 1u);
  // After the file is deleted, remeasuring keeps the entry and reports its sizeOnDisk as 0.
  fs::remove(f);
  EXPECT_EQ(h.call("remeasure_staged").value[0]["sizeOnDisk"], 0);
  EXPECT_EQ(h.call("unstage_path", {{"path", f}}).raw, "[]");
  ASSERT_TRUE(h.call("stage_path", {{"path", scratch()}}).ok);
  EXPECT_EQ(h.call("unstage_all").raw, "[]");

  // With no batch stored, restore_cleanup fails without an id, with an unknown id and with a
  // number as id, and list_restorable is empty.
  EXPECT_EQ(h.call("restore_cleanup").error, "Nothing to restore \u2014 no recent Quorvanta cleanup in Trash.");
  EXPECT_EQ(h.call("restore_cleanup", {{"batchId", "x"}}).error, "Cleanup batch not found");
  EXPECT_FALSE(h.call("restore_cleanup", {{"batchId", 5}}).ok);
  EXPECT_EQ(h.call("list_restorable").raw, "[]");
}

// A cache folder whose name is not UTF-8: listed under its repaired text
// with its own name and size, staged by that text (and unstaged by it) or by
// safe staging, and really moved.
TEST_F(HarnessCleanup, ScannedCacheFolderWhoseNameIsNotUtf8) {
  const std::string caches = home() + "/Library/Caches";
  // The byte \xff makes this name invalid UTF-8; the harness answers it as text, with the
  // replacement character in its place.
  const std::string bad = caches + "/bad\xff";
  file(bad + "/blob", 40000);
  file(caches + "/ok/blob", 9000);
  const std::string text = caches + "/bad\uFFFD";
  // The expected size is the blob's allocated blocks times 512, read with lstat. sizeOnDisk is
  // compared against that, not against the 40000 bytes written.
  struct stat st;
  ASSERT_EQ(::lstat((bad + "/blob").c_str(), &st), 0);
  const std::string size = std::to_string(st.st_blocks * 512);
  Harness h(opts());
  scan(h);

  auto items = h.call("get_category_items", {{"categoryId", "caches"}});
  ASSERT_TRUE(items.ok) << items.error;
  // The bad folder comes first among the caches items.
  const OJson& first = items.value["items"][0];
  EXPECT_EQ(first["path"], text) << items.raw;
  EXPECT_EQ(first["name"], "bad\uFFFD");
  EXPECT_EQ(first["sizeOnDisk"].dump(), size);

  // Staging and unstaging by the repaired text both reach the folder whose real name holds the raw
  // byte.
  auto staged = h.call("stage_path", {{"path", text}, {"source", "cleanup"}});
  ASSERT_TRUE(staged.ok) << staged.error;
  EXPECT_EQ(staged.raw, "[{\"path\":" + OJson(text).dump() + ",\"name\":\"bad\uFFFD\",\"sizeOnDisk\":" + size +
                            ",\"source\":\"cleanup\"}]");
  EXPECT_EQ(h.call("unstage_path", {{"path", text}}).raw, "[]");

  // Safe staging picks both cache folders, bad first. The move removes them in that order, and the
  // Trash holds the folder under its raw byte name.
  auto safe = h.call("stage_safe_clear");
  ASSERT_TRUE(safe.ok) << safe.error;
  ASSERT_EQ(safe.value.size(), 2u) << safe.raw;
  EXPECT_EQ(safe.value[0]["path"], text);
  auto moved = h.call("move_staged_to_trash");
  ASSERT_TRUE(moved.ok) << moved.error;
  EXPECT_EQ(moved.value["removed"], (OJson::array({text, caches + "/ok"})));
  EXPECT_EQ(moved.value["failed"], OJson::array());
  EXPECT_FALSE(there(bad));
  EXPECT_TRUE(there(trash() + "/bad\xff/blob"));
  EXPECT_TRUE(h.call("get_node", {{"path", text}}).value.is_null());
  EXPECT_EQ(h.call("get_staged").raw, "[]");
}

// ~/Library/Caches handed whole, with a child whose name is not UTF-8: the
// child really moves (the script cannot name it, the fallback tool can), and
// its repaired path, which names nothing, is never reported as moved.
TEST_F(HarnessCleanup, CachesRootWithAChildWhoseNameIsNotUtf8) {
  const std::string caches = home() + "/Library/Caches";
  // The two adjacent literals end the hex escape at \xff, so "bad" stays letters: the name is
  // cache, that byte, then bad.
  const std::string bad = file(caches + "/cache\xff" "bad", 6000);
  const std::string text = caches + "/cache\uFFFD" "bad";
  Harness h(opts());
  // Passing the Caches folder itself moves its children, and removed names the child by its
  // repaired text.
  auto r = h.call("move_paths_to_trash", {{"paths", {caches}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["removed"], OJson::array({text}));
  EXPECT_EQ(r.value["failed"], OJson::array());
  EXPECT_EQ(r.value["restorableCount"], 1);
  EXPECT_FALSE(there(bad));
  EXPECT_TRUE(there(trash() + "/cache\xff" "bad"));
  // The last call logged is the fallback tool, given the raw byte path.
  EXPECT_EQ(log_lines().back(), "trash-tool " + bad);

  // The file is recreated under its raw name. Passing the repaired text now fails with Path not
  // found, because that text names no file, and the real file stays put.
  file(bad, 6000);
  auto again = h.call("move_paths_to_trash", {{"paths", {text}}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, "Could not move to Trash (1 failed). First error: " + text + " \u2014 Path not found: " + text);
  EXPECT_TRUE(there(bad));
}

TEST_F(HarnessCleanup, RestoreRefusesAnOccupiedOriginalAndLeavesEverythingAsItWas) {
  const std::string a = file(scratch() + "/a.txt", 4000);
  Harness h(opts());
  auto moved = h.call("move_paths_to_trash", {{"paths", {a}}});
  ASSERT_TRUE(moved.ok) << moved.error;
  // New content now occupies the original path, so the restore has to refuse it.
  write_text(a, "someone else's");
  const std::string store_before = read_text(data_dir() + "/restorable.json");
  // The command itself succeeds. The refusal is reported per item in failed, with the path and the
  // rename advice, and restored stays empty.
  auto r = h.call("restore_cleanup");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.raw, "{\"batchId\":" + moved.value["batchId"].dump() + ",\"restored\":[],\"failed\":[{\"path\":" +
                       OJson(a).dump() + ",\"error\":" +
                       OJson("Original path already exists: " + a + ". Rename or move it, then restore again.").dump() +
                       "}]}");
  EXPECT_EQ(read_text(a), "someone else's");
  // The trashed copy keeps its 4000 bytes and the new file at a keeps its text.
  EXPECT_EQ(fs::file_size(trash() + "/a.txt"), 4000u);
  EXPECT_EQ(read_text(data_dir() + "/restorable.json"), store_before);  // the batch is unchanged
}
