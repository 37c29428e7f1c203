// A restore that the program does not live to finish. The Trash is on
// another file system than the originals, so that each item comes back
// through the file manager (the osascript stand-in), which ends the harness
// with SIGKILL at a chosen item, before or after moving it. restorable.json
// must then describe the disk: the items back in place are gone from the
// batch, the rest are listed, and a later restore brings them back.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/cleanup/cleanup_fixture.h"
#include "core/cleanup/restore_store.h"
#include "support/harness_client.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// A folder on the memory file system, removed again at the end.
class MemoryFolder {
 public:
  MemoryFolder() {
    std::string tmpl = "/dev/shm/qv-trash-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~MemoryFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

dev_t device_of(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

TEST_F(CleanupTest, ACrashedRestoreLeavesTheBatchAsTheDiskStands) {
  MemoryFolder elsewhere;
  if (elsewhere.path().empty() || device_of(elsewhere.path()) == device_of(home()))
    GTEST_SKIP() << "no second file system for the Trash";
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), trash().c_str()), 0);

  struct Kill {
    size_t at;         // the item (1-based) whose move back the crash interrupts
    const char* when;  // before or after the stand-in moved it
    bool large;        // beside a large old batch: one save covers three items
  } const kills[] = {{1, "before", false}, {3, "before", false}, {1, "after", false},
                     {4, "after", false},  {2, "after", true},   {4, "before", true}};
  const std::string docs = home() + "/Documents";
  const std::string count = scratch() + "/calls";
  const size_t n = 4;
  for (const auto& k : kills) {
    SCOPED_TRACE(std::to_string(k.at) + " " + k.when + (k.large ? " large" : ""));
    fs::remove_all(docs);
    fs::remove(count);
    CleanupBatch b{"b", 1, 0, {}, false, 7};
    std::vector<std::string> originals;
    for (size_t i = 1; i <= n; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      originals.push_back(docs + "/" + name);
      file(trash() + "/" + name, 100 * i);
      b.items.push_back({originals.back(), trash() + "/" + name, name});
    }
    Store s;
    s.batches = {b, {"old", 1, 0, {}, false, 0}};
    for (size_t i = 0; i < (k.large ? 3000u : 1u); ++i)
      s.batches[1].items.push_back({"/o/" + std::string(150, 'x') + std::to_string(i), "", "x"});
    ASSERT_TRUE(save_restore_store(s).ok());

    HarnessOptions o;
    o.env = {{"QV_KILL_PARENT_AT", std::to_string(k.at)},
             {"QV_KILL_PARENT_COUNT", count},
             {"QV_KILL_PARENT_WHEN", k.when},
             {"QV_STANDIN_LOG", log_}};
    {
      Harness h(o);
      EXPECT_THROW(h.call("restore_cleanup", {{"batchId", "b"}}), std::runtime_error);
      EXPECT_EQ(h.close_and_wait(), 128 + SIGKILL);
    }

    // Each item is back or in the Trash, and every one in the Trash is still
    // listed with its Trash path. Items back since the last save can still be
    // listed: with one save per item, only the interrupted one when the crash
    // came after its move (the program ended before it could say so).
    const bool moved_last = std::string(k.when) == "after";
    Store after = load_restore_store();
    ASSERT_EQ(after.batches.size(), 2u);
    EXPECT_EQ(after.batches[1].id, "old");
    const CleanupBatch& left = after.batches[0];
    EXPECT_FALSE(left.restored);
    std::vector<std::string> in_trash, listed_back;
    size_t back = 0;
    for (size_t i = 0; i < n; ++i) {
      const bool is_back = there(originals[i]);
      EXPECT_NE(is_back, there(b.items[i].trashPath)) << originals[i];
      EXPECT_EQ(is_back, i + 1 < k.at || (i + 1 == k.at && moved_last)) << originals[i];
      const RestorableItem* listed = nullptr;
      for (const auto& it : left.items)
        if (it.originalPath == originals[i]) listed = &it;
      if (listed) {
        EXPECT_EQ(listed->trashPath, b.items[i].trashPath);
      }
      back += is_back;
      if (!is_back) {
        EXPECT_TRUE(listed) << originals[i] << " is in the Trash but in no batch";
        in_trash.push_back(originals[i]);
      } else if (listed) {
        listed_back.push_back(originals[i]);
      }
    }
    EXPECT_EQ(left.restoredCount, 7u + back - listed_back.size());
    EXPECT_LE(listed_back.size(), k.large ? 3u : (moved_last ? 1u : 0u));
    if (!k.large) {
      EXPECT_EQ(listed_back.size(), moved_last ? 1u : 0u);
    }

    Harness h;
    auto r = h.call("restore_cleanup", {{"batchId", "b"}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["restored"], OJson(in_trash));
    OJson failed = OJson::array();
    for (const auto& f : listed_back)
      failed.push_back({{"path", f}, {"error", "Item no longer in Trash (emptied, renamed, or never recorded)."}});
    EXPECT_EQ(r.value["failed"], failed);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(fs::file_size(originals[i]), 100u * (i + 1)) << originals[i];
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  }
}
