/*
 * Tests trash_paths, which checks each requested path, resolves symlinks to their targets, moves
 * items deepest first with a script and then a fallback tool, and records where each item landed
 * in the Trash. It also tests locate_in_trash, which matches a moved name to a Trash entry while
 * skipping entries already claimed, plus is_permission_error and the script text builder.
 * CleanupTest supplies scratch(), trash() and home(). log_lines() lists the commands a run issued,
 * and env() settings steer how those commands behave.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/cleanup/cleanup_fixture.h"
#include "core/cleanup/trash.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// Adds nothing to CleanupTest and only groups the trash_paths tests.
class TrashPaths : public CleanupTest {};

// Linear search for the first pair whose source path matches, or nullptr when none does, so the
// tests need not rely on the order of the pairs.
const TrashPair* pair_for(const TrashRun& run, const std::string& path) {
  for (const auto& p : run.pairs)
    if (p.path == path) return &p;
  return nullptr;
}

}  // namespace

// The inner file is passed second but moved first, because deeper paths go before their parents.
// Each pair's trash_path is where that item ended up, and the script log shows one call per item
// in the same order.
TEST_F(TrashPaths, MovesDeepestFirstAndRecordsWhereEachLanded) {
  const std::string dir = scratch() + "/proj";
  const std::string inner = file(dir + "/a.txt");
  auto run = trash_paths({dir, inner});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->moved, (std::vector<std::string>{inner, dir}));
  ASSERT_EQ(run->pairs.size(), 2u);
  EXPECT_EQ(run->pairs[0].trash_path, trash() + "/a.txt");
  EXPECT_EQ(run->pairs[1].trash_path, trash() + "/proj");
  EXPECT_TRUE(run->failures.empty());
  EXPECT_TRUE(there(trash() + "/a.txt"));
  EXPECT_TRUE(there(trash() + "/proj"));
  EXPECT_FALSE(there(dir));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"osascript trash " + inner, "osascript trash " + dir}));
}

TEST_F(TrashPaths, SamePathOnceAndAVanishedPathIsMovedWithoutATrashEntry) {
  const std::string dir = scratch() + "/d";
  file(dir + "/f");
  // An unrelated Trash item of the same name must not be taken for it.
  file(trash() + "/gone.txt");
  const std::string gone = scratch() + "/gone.txt";
  // The two identical "dir" entries count once, and "dir/" is recorded without its slash, so moved
  // lists dir twice and gone once. A path that was not there still counts as moved but gets no
  // pair and no script call.
  auto run = trash_paths({dir, dir, dir + "/", gone});
  ASSERT_TRUE(run) << run.error();
  // "dir/" sorts after "dir" and has more "/", so it moves first; "dir" then finds nothing.
  EXPECT_EQ(run->moved, (std::vector<std::string>{dir, dir, gone}));
  ASSERT_EQ(run->pairs.size(), 1u);
  EXPECT_EQ(run->pairs[0].path, dir);
  EXPECT_EQ(run->pairs[0].trash_path, trash() + "/d");
  EXPECT_EQ(log_lines().size(), 1u);  // no script for what was not there
}

// Each failure keeps the path exactly as passed, and its error text ends with that raw path. The
// explicit lengths 8 and 22 keep the embedded NUL inside the strings. Spaces are not trimmed
// before the absolute-path check, and a ".." component is rejected even when it resolves to an
// existing folder. A protected path, however, is reported in its trimmed form. The run itself
// still succeeds, because validation failures are per item.
TEST_F(TrashPaths, ValidationFailuresKeepTheTextAsHanded) {
  fs::create_directories(scratch() + "/b");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"", "Invalid path: "},
      {"   ", "Invalid path:    "},
      {std::string("/tmp/a\0b", 8), std::string("Invalid path: /tmp/a\0b", 22)},
      {" rel/x ", "Path must be absolute:  rel/x "},
      {scratch() + "/a/../b", "Invalid path: " + scratch() + "/a/../b"},
      {scratch() + "/a/..", "Invalid path: " + scratch() + "/a/.."},
      {"/System", "Protected path cannot be trashed: /System"},
      {"  " + home() + "  ", "Protected path cannot be trashed: " + home()},
  };
  for (const auto& c : cases) {
    auto run = trash_paths({c.path});
    ASSERT_TRUE(run) << c.path;
    ASSERT_EQ(run->failures.size(), 1u) << c.path;
    EXPECT_EQ(run->failures[0].path, c.path);
    EXPECT_EQ(run->failures[0].error, c.error);
    EXPECT_TRUE(run->moved.empty());
  }
  EXPECT_TRUE(log_lines().empty());
}

// link.txt is judged and moved as its target, so the file leaves and the link stays. The link to
// /usr is rejected under the resolved name /usr rather than under the link's own path.
TEST_F(TrashPaths, SymlinksAreJudgedAndMovedByTheirTarget) {
  const std::string target = file(scratch() + "/real.txt");
  fs::create_symlink(target, scratch() + "/link.txt");
  fs::create_symlink("/usr", scratch() + "/sys");
  auto run = trash_paths({scratch() + "/link.txt", scratch() + "/sys"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->moved, (std::vector<std::string>{target}));
  ASSERT_EQ(run->failures.size(), 1u);
  EXPECT_EQ(run->failures[0].error, "Protected path cannot be trashed: /usr");
  EXPECT_TRUE(there(trash() + "/real.txt"));
  EXPECT_TRUE(there(scratch() + "/link.txt"));  // the link itself stays
}

// The Caches folder itself is never moved; its direct children are moved instead, in sorted order
// (b.bin before com.a). With no children, the whole run fails with the same error as an empty
// request list.
TEST_F(TrashPaths, CachesRootIsReplacedByItsChildren) {
  const std::string caches = home() + "/Library/Caches";
  fs::create_directories(caches);
  auto none = trash_paths({caches});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "Nothing deletable to move \u2014 Library Caches/Logs folders themselves cannot be trashed; their "
            "contents were empty or locked.");
  EXPECT_EQ(trash_paths({}).error(), none.error());

  file(caches + "/com.a/x");
  file(caches + "/b.bin");
  auto run = trash_paths({caches});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->moved, (std::vector<std::string>{caches + "/b.bin", caches + "/com.a"}));
  EXPECT_TRUE(there(caches));
}

// Setting the script to silent for paths containing /two/ means a2's location must be found by
// lookup. a1 has already claimed trash()/a.txt, so a2 is matched to the next candidate, "a 2.txt".
TEST_F(TrashPaths, SecondSameNameIsLookedUpPastTheClaimedEntry) {
  const std::string a1 = file(scratch() + "/one/a.txt");
  const std::string a2 = file(scratch() + "/two/a.txt");
  env("QV_OSASCRIPT_MODE", "silent");
  env("QV_OSASCRIPT_MATCH", "/two/");
  auto run = trash_paths({a1, a2});
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->pairs.size(), 2u);
  EXPECT_EQ(pair_for(run.value(), a1)->trash_path, trash() + "/a.txt");
  EXPECT_EQ(pair_for(run.value(), a2)->trash_path, trash() + "/a 2.txt");
}

// The name must be escaped inside the script text (see the TrashScript test), while the recorded
// trash_path and the logged command keep the raw name.
TEST_F(TrashPaths, QuotesAndBackslashesReachTheScriptEscaped) {
  const std::string odd = file(scratch() + "/say \"hi\" \\ back\\slash.txt");
  auto run = trash_paths({odd});
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->moved, std::vector<std::string>{odd});
  EXPECT_EQ(run->pairs[0].trash_path, trash() + "/say \"hi\" \\ back\\slash.txt");
  EXPECT_EQ(log_lines(), std::vector<std::string>{"osascript trash " + odd});
}

// The script always fails here, so each item goes to the fallback tool. A failing tool reports its
// own error text, or "trash failed" when it gives none, and the item stays in place.
TEST_F(TrashPaths, FallbackToolAndItsFailures) {
  env("QV_OSASCRIPT_MODE", "fail");
  env("QV_OSASCRIPT_ERROR", "script said no");
  {
    const std::string p = file(scratch() + "/f1.txt");
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->moved, std::vector<std::string>{p});
    EXPECT_EQ(run->pairs[0].trash_path, trash() + "/f1.txt");  // learned by the lookup
  }
  struct Case {
    const char* mode;
    const char* error_env;
    std::string expected;
  } cases[] = {
      {"fail", "trash: disk is on fire", "trash: disk is on fire"},
      {"fail-silent", nullptr, "trash failed"},
  };
  for (const auto& c : cases) {
    const std::string p = file(scratch() + "/f2.txt");
    env("QV_TRASH_TOOL_MODE", c.mode);
    if (c.error_env) env("QV_TRASH_TOOL_ERROR", c.error_env);
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->failures.size(), 1u) << c.mode;
    EXPECT_EQ(run->failures[0].path, p);
    EXPECT_EQ(run->failures[0].error, c.expected);
    EXPECT_TRUE(there(p));
  }
  {
    // With moved-fail the tool reports failure but the item is gone, so the item counts as moved
    // and its place is found by lookup.
    env("QV_TRASH_TOOL_MODE", "moved-fail");
    const std::string p = file(scratch() + "/f3.txt");
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->moved, std::vector<std::string>{p});
    EXPECT_EQ(run->pairs[0].trash_path, trash() + "/f3.txt");
  }
  {
    // A tool path that does not exist gives the "No Trash API" message, not an OS error.
    set_trash_tool(scratch() + "/no-such-tool");
    const std::string p = file(scratch() + "/f4.txt");
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->failures.size(), 1u);
    EXPECT_EQ(run->failures[0].error, "No Trash API available on this Mac");
  }
  {
    // A tool that is a regular file but cannot be started.
    write_text(scratch() + "/broken-tool", "#!/no/such/interpreter\n");
    ::chmod((scratch() + "/broken-tool").c_str(), 0755);
    // The exec fails with ENOENT from the missing interpreter and is reported as the OS error
    // text, unlike the missing-tool case above.
    set_trash_tool(scratch() + "/broken-tool");
    const std::string p = file(scratch() + "/f5.txt");
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->failures.size(), 1u);
    EXPECT_EQ(run->failures[0].error, "No such file or directory (os error 2)");
  }
}

TEST_F(TrashPaths, ScriptOutcomesDecideHowTheTrashPathIsLearned) {
  {
    // The item is gone despite the script failure, so it counts as moved and its Trash path comes
    // from lookup.
    env("QV_OSASCRIPT_MODE", "moved-fail");  // moved although the script failed
    const std::string p = file(scratch() + "/m.txt");
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->pairs.at(0).trash_path, trash() + "/m.txt");
    EXPECT_TRUE(log_lines().size() == 1);  // the fallback tool was not asked
  }
  {
    hide_standins();  // osascript cannot be started, nor can the desktop's Trash be made: the fallback
    write_text(scratch() + "/not-a-folder", "");
    env("XDG_DATA_HOME", scratch() + "/not-a-folder");
    const std::string p = file(scratch() + "/n.txt");
    auto run = trash_paths({p});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->pairs.at(0).trash_path, trash() + "/n.txt");
    // The last log line shows the fallback tool moved n.txt.
    EXPECT_EQ(log_lines().back(), "trash-tool " + p);
  }
}

// Both movers report permission errors. Whether ~/Library/Mail exists decides the outcome: while
// it exists, the error is a per-item message; once it is removed, the whole run fails with the
// Full Disk Access instructions.
TEST_F(TrashPaths, PermissionFailuresAndFullDiskAccess) {
  env("QV_OSASCRIPT_MODE", "permission");
  env("QV_TRASH_TOOL_MODE", "permission");
  const std::string p = file(scratch() + "/locked.txt");
  {
    auto run = trash_paths({p});  // access granted (~/Library/Mail exists)
    ASSERT_TRUE(run);
    ASSERT_EQ(run->failures.size(), 1u);
    EXPECT_EQ(run->failures[0].error, "Permission denied or item locked by macOS.");
  }
  fs::remove_all(home() + "/Library/Mail");
  {
    auto run = trash_paths({p});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(),
              "macOS blocked Trash (permission denied). Grant Full Disk Access: System Settings \u2192 Privacy & "
              "Security \u2192 Full Disk Access \u2192 enable Quorvanta, then quit and reopen the app.");
  }
  {
    env("QV_OSASCRIPT_MATCH", "locked");
    env("QV_TRASH_TOOL_MATCH", "locked");
    const std::string ok = file(scratch() + "/fine.txt");
    // When another item moves, the permission failure stays per item and carries a shorter hint,
    // and the run succeeds.
    auto run = trash_paths({p, ok});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->moved, std::vector<std::string>{ok});
    ASSERT_EQ(run->failures.size(), 1u);
    EXPECT_EQ(run->failures[0].error, "Permission denied \u2014 grant Full Disk Access to Quorvanta, then try again.");
  }
  {
    // A validation failure is never counted as a permission failure.
    auto run = trash_paths({p, "relative"});
    // p's permission failure still fails the run even though a validation failure sits beside it,
    // while a run with only a validation failure succeeds.
    ASSERT_FALSE(run);
    auto only_validation = trash_paths({"relative"});
    ASSERT_TRUE(only_validation);
  }
}

// Matching ignores case ("PERMISSION DENIED") and covers error codes such as 513 and -5000.
// Neither a missing-file text nor an empty text counts as a permission error.
TEST(PermissionError, RecognisesPermissionTexts) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"Operation not permitted", true},
               {"PERMISSION DENIED", true},
               {"The operation couldn't be completed. (NSCocoaErrorDomain error 4.)", true},
               {"error 513", true},
               {"execution error (-5000)", true},
               {"afpAccessDenied", true},
               {"needs Full Disk Access", true},
               {"No such file or directory", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_permission_error(c.text), c.expected) << c.text;
}

class LocateInTrash : public CleanupTest {};

// Candidates are tried in order: the bare name, then "stem k.ext", then "name k". Claimed entries
// are skipped, and an empty string means no match, including for "/", which has no name.
TEST_F(LocateInTrash, CandidateNamesInOrderSkippingClaims) {
  file(trash() + "/a.txt");
  file(trash() + "/a 2.txt");
  file(trash() + "/a.txt 3");
  const std::string n = "/x/y/a.txt";
  EXPECT_EQ(locate_in_trash(n, {}), trash() + "/a.txt");
  EXPECT_EQ(locate_in_trash(n, {trash() + "/a.txt"}), trash() + "/a 2.txt");
  EXPECT_EQ(locate_in_trash(n, {trash() + "/a.txt", trash() + "/a 2.txt"}), trash() + "/a.txt 3");
  // No extension: .profile and Makefile only take "name k".
  file(trash() + "/.profile 2");
  EXPECT_EQ(locate_in_trash("/h/.profile", {}), trash() + "/.profile 2");
  EXPECT_EQ(locate_in_trash("/", {}), "");
  EXPECT_EQ(locate_in_trash("/h/none", {}), "");
}

// When no fixed candidate exists, a listing pass accepts a number placed before the last extension
// or after the whole name, but not other changed names. It picks the newest entry that is not
// claimed. The two times differ by only 5 ns (1000 s against 1000 s + 5 ns), so the comparison
// must keep sub-second precision.
TEST_F(LocateInTrash, ListingPassTakesTheNewestMatch) {
  const std::string older = file(trash() + "/report.tar.gz 41");
  const std::string newer = file(trash() + "/report.tar 99.gz");
  file(trash() + "/reportX.tar.gz");  // not a match
  struct timespec t[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, older.c_str(), t, AT_SYMLINK_NOFOLLOW);
  t[0] = t[1] = {1000, 5};
  ::utimensat(AT_FDCWD, newer.c_str(), t, AT_SYMLINK_NOFOLLOW);
  EXPECT_EQ(locate_in_trash("/d/report.tar.gz", {}), newer);
  EXPECT_EQ(locate_in_trash("/d/report.tar.gz", {newer}), older);
  EXPECT_EQ(locate_in_trash("/d/report.tar.gz", {newer, older}), "");
}

// A name that is not UTF-8 is found under its own bytes, whether the item is
// named by them or by their repaired text (as a stored batch holds it).
TEST_F(LocateInTrash, NamesThatAreNotUtf8AnswerTheEntryItself) {
  // Both the raw 0xFF byte and its U+FFFD replacement find the entry; once the entry is claimed,
  // nothing matches.
  const std::string entry = file(trash() + "/c\xff" "d.log 2");
  for (const std::string n : {"/x/c\xff" "d.log", "/x/c\uFFFD" "d.log"}) EXPECT_EQ(locate_in_trash(n, {}), entry) << n;
  EXPECT_EQ(locate_in_trash("/x/c\xff" "d.log", {entry}), "");
}

// No entry was created in trash(), so the lookup gives an empty string rather than an error.
TEST_F(LocateInTrash, NoTrashFolder) { EXPECT_EQ(locate_in_trash("/d/a.txt", {}), ""); }

TEST(TrashScript, IsTheFixedTemplateWithTheEscapedPath) {
  const std::string expected =
      "\nuse framework \"Foundation\"\nuse scripting additions\n"
      "set fm to current application's NSFileManager's defaultManager()\n"
      "set theURL to current application's NSURL's fileURLWithPath:\"/a \\\"q\\\" \\\\b\"\n"
      "set {theResult, resultingURL, theError} to fm's trashItemAtURL:theURL resultingItemURL:(reference) "
      "|error|:(reference)\n"
      "if theError is not missing value then\n  error (theError's localizedDescription as text)\nend if\n"
      "if resultingURL is missing value then\n  return \"\"\nend if\n"
      "return (resultingURL's |path|() as text)\n";
  EXPECT_EQ(trash_script("/a \"q\" \\b"), expected);
  // An invalid UTF-8 byte is replaced by the UTF-8 bytes of U+FFFD.
  EXPECT_EQ(applescript_escape("x\xFFy"), "x\xEF\xBF\xBDy");
}
