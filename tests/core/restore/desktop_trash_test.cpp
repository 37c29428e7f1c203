// The desktop's Trash, used when osascript cannot be started: a PATH of the
// stand-ins without osascript, HOME and XDG_DATA_HOME fresh for each test.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "core/cleanup/cleanup_fixture.h"
#include "core/cleanup/desktop_trash.h"
#include "core/cleanup/restore_store.h"
#include "core/cleanup/staging.h"
#include "core/cleanup/trash.h"
#include "core/cleanup/trash_commands.h"
#include "core/base/paths.h"
#include "core/restore/restore.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

class DesktopTrash : public CleanupTest {
 protected:
  void SetUp() override {
    CleanupTest::SetUp();
    // Every stand-in but osascript.
    const std::string bin = scratch() + "/bin";
    make_dirs(bin);
    for (const auto& e : fs::directory_iterator(QV_STANDINS_DIR))
      if (e.path().filename() != "osascript") fs::create_symlink(e.path(), bin + "/" + e.path().filename().string());
    ::setenv("PATH", bin.c_str(), 1);
  }
  void TearDown() override {
    // The seams are cleared before the base teardown, so a replaced rename or volume_top does not
    // carry over into later tests.
    desktop_trash_seams() = {};
    CleanupTest::TearDown();
  }
  AppScan scan;

  // The home Trash the expectations look in. files/ holds the items and info/ holds their
  // .trashinfo records.
  static std::string desk() { return home() + "/.local/share/Trash"; }
  // Reads the record for the item named name in trash_root/files.
  static std::string info_of(const std::string& trash_root, const std::string& name) {
    return read_text(trash_root + "/info/" + name + ".trashinfo");
  }
  // Names come back sorted, so comparisons do not depend on directory order. A missing folder
  // gives an empty list.
  static std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Points the fallback tool at a path that does not exist, so a desktop Trash failure is reported
  // as it is and not retried.
  void no_fallback_tool() { set_trash_tool(scratch() + "/no-such-tool"); }
};

// The DeletionDate of an info file as a time, read in the local time zone.
std::optional<std::time_t> deletion_time(const std::string& info) {
  std::smatch m;
  // The date must be the last line of the record and carry no zone suffix.
  if (!std::regex_search(info, m, std::regex("\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n$")))
    return std::nullopt;
  std::tm tm{};
  if (!::strptime(m[1].str().c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return std::nullopt;
  // tm_isdst of -1 lets mktime work out daylight saving, so the result is comparable with time()
  // in the zone the test set.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace

TEST_F(DesktopTrash, StagedItemsGoToTheHomeTrashAndComeBack) {
  // A time zone far from UTC, so that a date written in UTC would show.
  const char* old_tz = std::getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  ::setenv("TZ", "QVT-14", 1);
  ::tzset();

  const std::string docs = home() + "/Documents";
  const std::string report = file(docs + "/report.txt", 3000);
  const std::string proj = docs + "/proj";
  file(proj + "/src/main.c", 2000);
  const std::string odd = file(docs + "/50% off #1 'a\"b'\xc3\xbc.txt", 1000);
  // Staged here are a plain file, a folder with content, and a name containing %, a space, #,
  // quotes and non-ASCII bytes.
  for (const auto& p : {report, proj, odd}) ASSERT_TRUE(stage_path(scan, p, "cleanup")) << p;

  // before and after bracket the move. The DeletionDate, read as local time, must fall between
  // them, which a date written in UTC would not do in this zone.
  const std::time_t before = std::time(nullptr);
  auto r = move_staged_to_trash(scan);
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->failed.empty());
  ASSERT_EQ(r->removed.size(), 3u);
  EXPECT_TRUE(log_lines().empty());  // the fallback tool was not asked

  // Path= is percent-encoded: % becomes %25, a space %20, # %23, the quotes %27 and %22, and each
  // non-ASCII byte %XX, while slashes stay as they are.
  struct Expect {
    std::string original, name, encoded;
  } expect[] = {
      {report, "report.txt", docs + "/report.txt"},
      {proj, "proj", docs + "/proj"},
      {odd, "50% off #1 'a\"b'\xc3\xbc.txt", docs + "/50%25%20off%20%231%20%27a%22b%27%C3%BC.txt"},
  };
  auto store = load_restore_store();
  ASSERT_EQ(store.batches.size(), 1u);
  ASSERT_EQ(store.batches[0].items.size(), 3u);
  for (const auto& e : expect) {
    const std::string landed = desk() + "/files/" + e.name;
    EXPECT_FALSE(there(e.original)) << e.name;
    EXPECT_TRUE(there(landed)) << e.name;
    const std::string info = info_of(desk(), e.name);
    // rfind at position 0 returning 0 means the record starts with this prefix.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + e.encoded + "\nDeletionDate=", 0), 0u) << info;
    auto at = deletion_time(info);
    ASSERT_TRUE(at) << info;
    EXPECT_GE(*at, before) << info;
    EXPECT_LE(*at, after) << info;
    bool recorded = false;
    // Each expected original and Trash path pair must appear somewhere in the single batch, in any
    // order.
    for (const auto& item : store.batches[0].items)
      recorded |= item.originalPath == e.original && item.trashPath == landed;
    EXPECT_TRUE(recorded) << e.name;
  }
  EXPECT_TRUE(fs::exists(desk() + "/files/proj/src/main.c"));

  // Restoring returns all three items to their places and empties both files/ and info/.
  auto back = restore_cleanup(*r->batchId);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->restored.size(), 3u);
  EXPECT_TRUE(back->failed.empty());
  EXPECT_EQ(read_text(report), std::string(3000, 'x'));
  EXPECT_EQ(read_text(proj + "/src/main.c"), std::string(2000, 'x'));
  EXPECT_TRUE(there(odd));
  EXPECT_EQ(names_in(desk() + "/files"), std::vector<std::string>{});
  EXPECT_EQ(names_in(desk() + "/info"), std::vector<std::string>{});

  // Puts the caller's TZ back, or unsets it, and calls tzset again so later tests see the same
  // zone as before.
  if (old_tz) ::setenv("TZ", saved_tz.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(DesktopTrash, ATakenNameGetsAFreeOne) {
  // The desktop's own entries: one complete, one info file without its item
  // and one item without its info file. None of them is touched.
  write_text(desk() + "/files/a.txt", "theirs");
  write_text(desk() + "/info/a.txt.trashinfo", "[Trash Info]\nPath=/elsewhere/a.txt\n");
  write_text(desk() + "/info/a 2.txt.trashinfo", "[Trash Info]\nPath=/elsewhere/a.txt\n");
  write_text(desk() + "/files/a 3.txt", "orphan");
  const std::string one = file(scratch() + "/one/a.txt");
  const std::string two = file(scratch() + "/two/a.txt");
  const std::string notes = file(scratch() + "/notes");
  write_text(desk() + "/files/notes", "theirs");

  // A name is taken when files/ or info/ holds it. a.txt and "a 2.txt" are taken by records and "a
  // 3.txt" by the orphan item, so the first free names are "a 4.txt" and then "a 5.txt". The
  // number goes before the extension, and a name with no extension gets " 2" at its end.
  auto run = trash_paths({one, two, notes});
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->pairs.size(), 3u);
  EXPECT_EQ(run->pairs[0].trash_path, desk() + "/files/a 4.txt");
  EXPECT_EQ(run->pairs[1].trash_path, desk() + "/files/a 5.txt");
  EXPECT_EQ(run->pairs[2].trash_path, desk() + "/files/notes 2");
  EXPECT_EQ(read_text(desk() + "/files/a.txt"), "theirs");
  EXPECT_EQ(read_text(desk() + "/files/a 3.txt"), "orphan");
  EXPECT_EQ(info_of(desk(), "a 4.txt").rfind("[Trash Info]\nPath=" + one + "\n", 0), 0u);
  EXPECT_EQ(info_of(desk(), "a 5.txt").rfind("[Trash Info]\nPath=" + two + "\n", 0), 0u);
  EXPECT_EQ(names_in(desk() + "/info"), (std::vector<std::string>{"a 2.txt.trashinfo", "a 4.txt.trashinfo",
                                                                   "a 5.txt.trashinfo", "a.txt.trashinfo",
                                                                   "notes 2.trashinfo"}));
}

TEST_F(DesktopTrash, AFailedRenameLeavesNoInfoFileAndTheFallbackComesNext) {
  // The seam returns an errno. EBUSY reaches the user as the system's text followed by the number
  // in brackets.
  desktop_trash_seams().rename = [](const std::string&, const std::string&) { return EBUSY; };
  const std::string p = file(scratch() + "/busy.txt");
  {
    no_fallback_tool();  // the desktop's text is what the user reads
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->failures.size(), 1u);
    EXPECT_EQ(run->failures[0].path, p);
    EXPECT_EQ(run->failures[0].error, "Device or resource busy (os error 16)");
    EXPECT_TRUE(there(p));
    EXPECT_EQ(names_in(desk() + "/info"), std::vector<std::string>{});
  }
  {
    set_trash_tool(std::string(QV_STANDINS_DIR) + "/trash-tool");  // the second way
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->pairs.size(), 1u);
    // The fallback tool puts the item in trash() instead of the home Trash, logs its single call,
    // and leaves info/ empty.
    EXPECT_EQ(run->pairs[0].trash_path, trash() + "/busy.txt");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"trash-tool " + p});
    EXPECT_EQ(names_in(desk() + "/info"), std::vector<std::string>{});
  }
  {
    // Without a home folder of its own, the home Trash cannot be made.
    desktop_trash_seams() = {};
    // Clearing the seams brings back the real rename. An XDG_DATA_HOME that is a file makes the
    // Trash folder below it impossible to create, which gives ENOTDIR.
    no_fallback_tool();
    write_text(scratch() + "/not-a-folder", "");
    env("XDG_DATA_HOME", scratch() + "/not-a-folder");
    const std::string q = file(scratch() + "/q.txt");
    auto run = trash_paths({q});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->failures.size(), 1u);
    EXPECT_EQ(run->failures[0].error,
              "Could not make the Trash folder " + scratch() + "/not-a-folder/Trash: Not a directory (os error 20)");
  }
}

TEST_F(DesktopTrash, AnotherFileSystemUsesItsOwnTrash) {
  const std::string vol = scratch() + "/vol";
  // The seam makes vol the top of its own file system, so items under it go to vol/.Trash-<uid>.
  desktop_trash_seams().volume_top = [vol](const std::string& p) -> std::optional<std::string> {
    if (is_under(p, vol)) return vol;
    return std::nullopt;
  };
  const std::string uid = std::to_string(::getuid());
  const std::string vt = vol + "/.Trash-" + uid;
  const std::string p = file(vol + "/dir/x y.txt");
  auto r = move_paths_to_trash(scan, {p});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->removed.size(), 1u);
  EXPECT_TRUE(there(vt + "/files/x y.txt"));
  struct stat st;
  ASSERT_EQ(::lstat(vt.c_str(), &st), 0);
  // The per-user Trash on the volume is created with mode 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Path= relative to the top of the volume.
  EXPECT_EQ(info_of(vt, "x y.txt").rfind("[Trash Info]\nPath=dir/x%20y.txt\nDeletionDate=", 0), 0u);
  // The home Trash is not created when nothing goes into it.
  EXPECT_FALSE(fs::exists(desk()));

  auto back = restore_cleanup(*r->batchId);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->restored, std::vector<std::string>{p});
  EXPECT_TRUE(there(p));
  EXPECT_EQ(names_in(vt + "/info"), std::vector<std::string>{});

  // A Trash folder that is a link is not used; nothing moves.
  fs::remove_all(vt);
  make_dirs(scratch() + "/elsewhere");
  // The Trash is replaced by a link to a folder. Trashing refuses it and writes nothing into the
  // link's target.
  fs::create_directory_symlink(scratch() + "/elsewhere", vt);
  no_fallback_tool();
  auto run = trash_paths({p});
  ASSERT_TRUE(run);
  ASSERT_EQ(run->failures.size(), 1u);
  EXPECT_EQ(run->failures[0].error, "The Trash folder " + vt + " is not a folder of yours.");
  EXPECT_TRUE(there(p));
  EXPECT_EQ(names_in(scratch() + "/elsewhere"), std::vector<std::string>{});
}

TEST_F(DesktopTrash, OnlyEntriesOfADesktopTrashAreTakenBack) {
  const std::string vol = scratch() + "/vol";
  desktop_trash_seams().volume_top = [vol](const std::string& p) -> std::optional<std::string> {
    if (is_under(p, vol)) return vol;
    return std::nullopt;
  };
  const std::string t = "/.Trash-" + std::to_string(::getuid());
  struct Case {
    std::string path;
    bool taken;
  } cases[] = {
      {desk() + "/files/a.txt", true},
      {desk() + "/files/dir/a.txt", false},  // inside an entry
      {desk() + "/info/a.txt.trashinfo", false},
      {desk() + "/files/..", false},
      {desk() + "/files/", false},
      {vol + t + "/files/a.txt", true},
      {vol + "/sub" + t + "/files/a.txt", false},  // not at the top of its volume
      {vol + "/.Trash-99999/files/a.txt", false},  // another user's
      {scratch() + "/files/a.txt", false},
  };
  // Only a direct child of files/ counts, in the home Trash or in a .Trash-<own uid> at the top of
  // a volume. Nested items, info records, "..", an empty name, a Trash below the top, and another
  // uid's Trash are all refused.
  for (const auto& c : cases) EXPECT_EQ(in_desktop_trash(c.path), c.taken) << c.path;

  // A batch naming a place that is no Trash is not followed there.
  const std::string bait = file(scratch() + "/files/secret.txt");
  Store s;
  CleanupBatch b;
  b.id = "b1";
  // A hand-written batch whose trashPath lies outside any Trash. Restoring reports it as gone and
  // leaves the file where it is.
  b.items.push_back({home() + "/secret.txt", bait, "secret.txt"});
  s.batches.push_back(b);
  ASSERT_TRUE(save_restore_store(s).ok());
  auto back = restore_cleanup(std::string("b1"));
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->failed.size(), 1u);
  EXPECT_EQ(back->failed[0].error, "Item no longer in Trash (emptied, renamed, or never recorded).");
  EXPECT_TRUE(there(bait));
}

TEST(VolumeTop, TheHighestFolderOnTheSameDevice) {
  // The root folder is its own top.
  EXPECT_EQ(volume_top("/"), "/");
  struct stat root, shm;
  if (::stat("/", &root) != 0 || ::stat("/dev/shm", &shm) != 0 || root.st_dev == shm.st_dev)
    GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  // Runs only where /dev/shm is on another device than the root, in which case it is its own top.
  EXPECT_EQ(volume_top("/dev/shm"), "/dev/shm");
}
