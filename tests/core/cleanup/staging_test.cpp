/*
 * Tests the staged set kept in an AppScan. stage_path and stage_items add paths with their
 * measured disk size, name and source. They refuse protected or missing paths and expand a Library
 * Caches or Logs root into its children. remeasure_staged_set, unstage_item and unstage_all then
 * update or shrink the set, which clone_staged_list reads back in staging order.
 */
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/cleanup/cleanup_fixture.h"
#include "core/cleanup/staging.h"
#include "core/base/paths.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

class Staging : public CleanupTest {
 protected:
  AppScan scan;
  // Collects the staged paths in the order they were staged.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& it : clone_staged_list(scan)) out.push_back(it.path);
    return out;
  }
};

}  // namespace

TEST_F(Staging, FilesAndFoldersOutsideTheIndex) {
  const std::string dir = scratch() + "/proj";
  const std::string f = file(dir + "/big.bin", 20000);
  auto r = stage_path(scan, f, "space");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r.value()[0].path, f);
  EXPECT_EQ(r.value()[0].name, "big.bin");
  EXPECT_EQ(r.value()[0].sizeOnDisk, size_on_disk(f));
  EXPECT_GT(r.value()[0].sizeOnDisk, 0u);
  EXPECT_EQ(r.value()[0].source, "space");

  ASSERT_TRUE(stage_path(scan, f, "manual"));  // twice: still one, first source kept
  // A folder that contains an already staged file is still staged as its own item.
  ASSERT_TRUE(stage_path(scan, dir, "manual"));  // a folder holding it: both kept
  const std::string empty = file(dir + "/empty", 0);
  ASSERT_TRUE(stage_path(scan, empty, "find"));
  auto list = clone_staged_list(scan);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].source, "space");
  EXPECT_EQ(list[1].path, dir);
  EXPECT_EQ(list[1].sizeOnDisk, size_on_disk(dir));
  EXPECT_EQ(list[2].sizeOnDisk, 0u);  // an empty file is staged with 0
}

TEST_F(Staging, RefusalsLeaveTheSetUnchanged) {
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {home(), "Protected path cannot be staged: " + home()},
      {"/", "Protected path cannot be staged: /"},
      {"/System", "Protected path cannot be staged: /System"},
      {scratch() + "/missing", "Path not found: " + scratch() + "/missing"},
  };
  for (const auto& c : cases) {
    // Each refusal returns its error and leaves the set as it was.
    auto r = stage_path(scan, c.path, "manual");
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(clone_staged_list(scan).empty());
}

TEST_F(Staging, CachesRootStagesItsMeasurableChildren) {
  const std::string caches = home() + "/Library/Caches";
  fs::create_directories(caches);
  // A root with no children cannot be staged, because the root itself is never staged.
  auto none = stage_path(scan, caches, "manual");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "Cannot stage Library Caches/Logs itself. No removable children found \u2014 grant Full Disk Access "
            "and re-scan.");
  // Now there are children, but none has a measurable size: one is an empty folder and one a
  // 0-byte file.
  fs::create_directories(caches + "/empty.dir");
  file(caches + "/zero", 0);
  auto zero = stage_path(scan, caches, "manual");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "No deletable cache/log children with measurable size.");

  file(caches + "/com.b/data");
  file(caches + "/a.db");
  // The trailing slash still names the Caches root. Its sized children are staged in name order.
  auto r = stage_path(scan, caches + "/", "overview");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(), (std::vector<std::string>{caches + "/a.db", caches + "/com.b"}));
  EXPECT_EQ(r.value()[1].name, "com.b");
  EXPECT_EQ(r.value()[1].source, "overview");
  ASSERT_TRUE(stage_path(scan, caches, "manual"));
  EXPECT_EQ(paths().size(), 2u);  // nothing new the second time
}

TEST_F(Staging, StageItemsSkipsProtectedAndExpandsRoots) {
  const std::string logs = home() + "/Library/Logs";
  file(logs + "/app.log");
  file(logs + "/zero.log", 0);
  const std::string f = file(scratch() + "/x.bin");
  const std::string g = file(scratch() + "/y.bin", 0);
  // Each entry is {path, name, size}. /System is skipped as protected. The Logs root expands to
  // app.log under its own name, so "ignored" is unused and zero.log is dropped. The second f is a
  // duplicate and is not added again.
  auto list = stage_items(scan,
                          {{"/System", "sys", 10},
                           {logs, "ignored", 99},
                           {f, "label of x", 0},
                           {g + "/", "given", 0},
                           {f, "again", 7}},
                          "apps");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, logs + "/app.log");
  EXPECT_EQ(list[0].name, "app.log");
  EXPECT_EQ(list[1].name, "label of x");
  // The size given with the entry is not used; the file is measured instead.
  EXPECT_EQ(list[1].sizeOnDisk, size_on_disk(f));
  EXPECT_EQ(list[2].path, g + "/");  // stored exactly as given
  EXPECT_EQ(list[2].sizeOnDisk, 0u);
  // The source comes from the call, not from the entry's label.
  EXPECT_EQ(list[2].source, "apps");
}

TEST_F(Staging, RemeasureAndUnstage) {
  const std::string a = file(scratch() + "/a", 5000);
  const std::string b = file(scratch() + "/b", 5000);
  const std::string c = file(scratch() + "/c", 5000);
  for (const auto& p : {a, b, c}) ASSERT_TRUE(stage_path(scan, p, "manual"));
  // Keeps c's staged size so it can be compared after c is truncated.
  const uint64_t before = clone_staged_list(scan)[2].sizeOnDisk;
  ::unlink(a.c_str());
  file(b, 200000);
  ASSERT_EQ(::truncate(c.c_str(), 0), 0);  // still there but measures 0: old size stays
  // a is gone, so it measures 0. b was rewritten larger, so it takes its new size. c still exists
  // but measures 0, so it keeps its old size.
  auto list = remeasure_staged_set(scan);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].sizeOnDisk, 0u);
  EXPECT_EQ(list[1].sizeOnDisk, size_on_disk(b));
  EXPECT_EQ(list[2].sizeOnDisk, before);

  EXPECT_EQ(unstage_item(scan, b + "/").size(), 3u);  // a different text removes nothing
  // Removing b by its exact path leaves a and c in their order.
  auto rest = unstage_item(scan, b);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1].path, c);
  EXPECT_TRUE(unstage_all(scan).empty());
  EXPECT_TRUE(clone_staged_list(scan).empty());
}
