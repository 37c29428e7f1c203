// A Trash run that the program does not live to finish: the osascript
// stand-in ends the harness with SIGKILL at a chosen item, before or after
// moving it. restorable.json must then describe the disk: every item in the
// Trash is in the run's batch, and a later restore brings them all back.
// A data folder that cannot be written offers no restore.

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/cleanup/cleanup_fixture.h"
#include "core/cleanup/restore_store.h"
#include "support/harness_client.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

class CrashedRun : public CleanupTest {
 protected:
  HarnessOptions opts(std::map<std::string, std::string> env = {}) const {
    HarnessOptions o;
    o.args = {"--trash-lookup-wait-ms", "0", "--trash-tool", std::string(QV_STANDINS_DIR) + "/trash-tool"};
    o.env = std::move(env);
    o.env["QV_STANDIN_LOG"] = log_;
    return o;
  }
};

std::set<std::string> trash_entries(const std::string& trash) {
  std::set<std::string> out;
  if (fs::exists(trash))
    for (const auto& e : fs::directory_iterator(trash)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

TEST_F(CrashedRun, EveryItemInTheTrashIsInTheBatch) {
  struct Kill {
    size_t at;         // the item (1-based) whose move the crash interrupts
    const char* when;  // before or after the stand-in moved it
    bool large;        // beside a large old batch: one save covers three items
  } const kills[] = {{1, "before", false}, {3, "before", false}, {1, "after", false}, {3, "after", false},
                     {5, "after", false},  {2, "after", true},   {3, "before", true}, {4, "after", true}};
  const std::string docs = home() + "/Documents";
  const std::string count = scratch() + "/calls";
  for (const auto& k : kills) {
    SCOPED_TRACE(std::to_string(k.at) + " " + k.when + (k.large ? " large" : ""));
    fs::remove_all(trash());
    fs::remove_all(data_dir());
    fs::remove(count);
    std::vector<std::string> files;
    for (int i = 1; i <= 5; ++i) files.push_back(file(docs + "/f" + std::to_string(i) + ".txt", 100 * i));
    Store old;
    old.batches.push_back({"old", 1, 0, {}, false, 0});
    for (size_t i = 0; i < (k.large ? 3000u : 1u); ++i)
      old.batches[0].items.push_back({"/o/" + std::string(150, 'x') + std::to_string(i), "", "x"});
    ASSERT_TRUE(save_restore_store(old).ok());
    ASSERT_EQ(fs::file_size(data_dir() + "/restorable.json") > 2 * kJournalBytesPerItem, k.large);

    {
      Harness h(opts({{"QV_KILL_PARENT_AT", std::to_string(k.at)},
                      {"QV_KILL_PARENT_COUNT", count},
                      {"QV_KILL_PARENT_WHEN", k.when}}));
      EXPECT_THROW(h.call("move_paths_to_trash", {{"paths", files}}), std::runtime_error);
      EXPECT_EQ(h.close_and_wait(), 128 + SIGKILL);
    }

    // The run's batch is in front of the old one. Each file is in the Trash
    // or in its place, and every one in the Trash is in the batch: where it
    // landed, or with its place not learned yet (found there by name).
    Store s = load_restore_store();
    ASSERT_EQ(s.batches.size(), 2u);
    EXPECT_EQ(s.batches[1].id, "old");
    const CleanupBatch b = s.batches[0];
    EXPECT_FALSE(b.restored);
    std::vector<std::string> in_trash, listed_in_place;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string landed = trash() + "/f" + std::to_string(i + 1) + ".txt";
      EXPECT_NE(there(files[i]), there(landed)) << files[i];
      const RestorableItem* listed = nullptr;
      for (const auto& it : b.items)
        if (it.originalPath == files[i]) listed = &it;
      if (there(landed)) {
        in_trash.push_back(files[i]);
        ASSERT_TRUE(listed) << files[i] << " is in the Trash but in no batch";
        EXPECT_TRUE(listed->trashPath == landed || listed->trashPath.empty()) << listed->trashPath;
      } else if (listed) {
        EXPECT_EQ(listed->trashPath, "") << files[i];
        listed_in_place.push_back(files[i]);
      }
    }
    EXPECT_EQ(in_trash.size(), std::string(k.when) == "after" ? k.at : k.at - 1);
    EXPECT_EQ(trash_entries(trash()).size(), in_trash.size());
    if (!k.large) {
      // One save per item: the items that moved with where they landed, then
      // the interrupted one.
      ASSERT_EQ(b.items.size(), k.at);
      for (size_t i = 0; i + 1 < k.at; ++i)
        EXPECT_EQ(b.items[i].trashPath, trash() + "/f" + std::to_string(i + 1) + ".txt");
      EXPECT_EQ(b.items.back().trashPath, "");
    }

    // Everything that went to the Trash comes back; an item listed ahead of
    // a move that never began is not in the Trash, and its own file is left
    // as it is.
    Harness h(opts());
    auto r = h.call("restore_cleanup", {{"batchId", b.id}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["restored"], OJson(in_trash));
    OJson failed = OJson::array();
    for (const auto& f : listed_in_place)
      failed.push_back({{"path", f}, {"error", "Item no longer in Trash (emptied, renamed, or never recorded)."}});
    EXPECT_EQ(r.value["failed"], failed);
    EXPECT_TRUE(trash_entries(trash()).empty());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(fs::file_size(files[i]), 100u * (i + 1)) << files[i];
  }
}

TEST_F(CrashedRun, ADataFolderThatCannotBeWrittenOffersNoRestore) {
  // The harness runs as nobody; the items and the Trash are nobody's, the
  // data folder is root's.
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string tmp_root = home().substr(0, home().size() - std::string("/Users/alice").size());
  for (const std::string& d : {tmp_root, tmp_root + "/Users", home()}) ASSERT_EQ(::chmod(d.c_str(), 0755), 0) << d;
  const std::string docs = home() + "/Documents";
  const std::string item = file(docs + "/a.txt");
  make_dirs(trash());
  make_dirs(data_dir());
  for (const std::string& p : {docs, item, trash()}) ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  HarnessOptions o = opts();
  o.wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  Harness h(o);
  auto r = h.call("move_paths_to_trash", {{"paths", {item}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["removed"], OJson::array({item}));
  EXPECT_TRUE(r.value["batchId"].is_null()) << r.raw;
  EXPECT_EQ(r.value["restorableCount"], 0);
  EXPECT_FALSE(there(item));
  EXPECT_TRUE(h.call("latest_restorable").value.is_null());
  EXPECT_FALSE(there(data_dir() + "/restorable.json"));
}
