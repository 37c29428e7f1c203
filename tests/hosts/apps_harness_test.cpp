// The application and login-item commands through the harness, with the
// stand-ins and fixture folders: the texts the page receives, byte for byte.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/apps/apps_fixture.h"
#include "core/base/paths.h"
#include "support/harness_client.h"

using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// Builds on AppsTest, whose apps_, agents_, log_ and helpers such as home(), bundle() and file()
// lay out the folders. This class adds the harness options and small formatting helpers, so
// expected answers can be spelled out exactly.
class HarnessApps : public AppsTest {
 protected:
  // Points the harness at the fixture's applications and system launch-agent folders. It sets the
  // Trash lookup wait to zero and uses the trash-tool program from the test build's directory.
  HarnessOptions opts(std::map<std::string, std::string> env = {}) const {
    HarnessOptions o;
    o.args = {"--trash-lookup-wait-ms", "0", "--trash-tool", std::string(QV_STANDINS_DIR) + "/trash-tool",
              "--applications", apps_, "--system-launch-agents", agents_};
    o.env = std::move(env);
    // Assigned after the caller's environment is moved in, so a caller's map can never replace the
    // log path.
    o.env["QV_STANDIN_LOG"] = log_;
    return o;
  }
  // q writes a string as a JSON value through OJson's dump, so expected raw answers embed paths
  // exactly as written. n prints a number in decimal.
  static std::string q(const std::string& s) { return OJson(s).dump(); }
  static std::string n(uint64_t v) { return std::to_string(v); }
  // Sorts a JSON array's elements, so two path lists can be compared as sets.
  static OJson sorted(OJson list) {
    std::sort(list.begin(), list.end());
    return list;
  }
};

}  // namespace

// One bundle with a cache folder and a preferences file. Their sizes are measured with
// app_size_on_disk before the harness starts, so they match what the commands report. total is
// their sum and must appear as totalBytes, bytesHint and monthDelta.
TEST_F(HarnessApps, ListStageAndUninstallAnswerTheirTexts) {
  const std::string L = home() + "/Library";
  const std::string b = bundle(apps_, "Notes.app", "com.example.Notes", "2.1", 20000);
  const std::string cache = file(L + "/Caches/com.example.Notes/c", 8000);
  const std::string prefs = file(L + "/Preferences/com.example.Notes.plist", 700);
  const std::string caches = L + "/Caches/com.example.Notes";
  const uint64_t bundle_bytes = qv::app_size_on_disk(b), cache_bytes = qv::app_size_on_disk(caches),
                 prefs_bytes = qv::app_size_on_disk(prefs);
  const uint64_t total = bundle_bytes + cache_bytes + prefs_bytes;
  Harness h(opts());

  auto list = h.call("list_apps");
  ASSERT_TRUE(list.ok) << list.error;
  // The preferences file counts as preferencesBytes, the cache folder as otherBytes, and
  // containersBytes is 0. cachePaths also names cache locations that were never created.
  // uninstallPaths here holds only the three paths that exist.
  EXPECT_EQ(list.raw, "[{\"name\":\"Notes\",\"path\":" + q(b) + ",\"version\":\"2.1\",\"bundleId\":\"com.example.Notes\","
                      "\"bundleBytes\":" + n(bundle_bytes) + ",\"containersBytes\":0,\"preferencesBytes\":" +
                      n(prefs_bytes) + ",\"otherBytes\":" + n(cache_bytes) + ",\"totalBytes\":" + n(total) +
                      ",\"cachePaths\":[" + q(caches) + "," + q(L + "/HTTPStorages/com.example.Notes") + "," +
                      q(L + "/WebKit/com.example.Notes") + "," + q(L + "/Logs/com.example.Notes") + "," +
                      q(L + "/Caches/Notes") + "],\"uninstallPaths\":[" + q(b) + "," + q(prefs) + "," + q(caches) +
                      "]}]");

  auto staged = h.call("stage_app_leftovers", {{"path", b}});
  ASSERT_TRUE(staged.ok) << staged.error;
  // Only the existing cache folder is staged. Its name is the app name and bundle id joined by a
  // middle dot, and its source is "apps". The bundle and the preferences file are not staged.
  EXPECT_EQ(staged.raw, "[{\"path\":" + q(caches) + ",\"name\":\"Notes \u00b7 com.example.Notes\",\"sizeOnDisk\":" +
                            n(cache_bytes) + ",\"source\":\"apps\"}]");

  auto gone = h.call("uninstall_app", {{"path", b}});
  ASSERT_TRUE(gone.ok) << gone.error;
  // removed comes in the order caches, preferences, bundle, which is not the uninstallPaths order.
  // bytesHint equals total.
  EXPECT_EQ(gone.raw, "{\"appName\":\"Notes\",\"removed\":[" + q(caches) + "," + q(prefs) + "," + q(b) +
                          "],\"failed\":[],\"bytesHint\":" + n(total) + "}");
  EXPECT_FALSE(there(cache));
  // The staged set is not changed by an uninstall.
  EXPECT_EQ(h.call("get_staged").raw, staged.raw);
  auto summary = h.call("activity_summary").value;
  // The event's title names the app, its detail counts the moved paths, and monthDelta grows by
  // the total. Once the bundle is gone, list_apps answers an empty array.
  EXPECT_EQ(summary["events"][0]["title"], "Uninstalled Notes");
  EXPECT_EQ(summary["events"][0]["detail"], "3 paths \u2192 Trash");
  EXPECT_EQ(summary["monthDelta"], total);
  EXPECT_EQ(h.call("list_apps").raw, "[]");

  // Repeating the uninstall reports the app as not found, and staging finds no caches. A missing
  // path argument gives the argument reader's full error. A number in its place is checked only by
  // the error's prefix.
  EXPECT_EQ(h.call("uninstall_app", {{"path", b}}).error, "App not found: " + b);
  EXPECT_EQ(h.call("stage_app_leftovers", {{"path", b}}).error, "No leftover caches found for Notes");
  EXPECT_EQ(h.call("uninstall_app").error,
            "invalid args `path` for command `uninstall_app`: command uninstall_app missing required key path");
  EXPECT_EQ(h.call("stage_app_leftovers", {{"path", 1}}).error.rfind(
                "invalid args `path` for command `stage_app_leftovers`: ", 0),
            0u);
}

TEST_F(HarnessApps, SizesFromTheScanAndThePruningAfterAnUninstall) {
  const std::string L = home() + "/Library";
  const std::string b = bundle(apps_, "Notes.app", "com.example.Notes", "2.1", 20000);
  const std::string caches = L + "/Caches/com.example.Notes";
  file(caches + "/c", 8000);
  file(home() + "/Documents/keep.txt", 3000);
  Harness h(opts());
  // Nodes are read only after the scan-complete event arrives, so they hold the scan's
  // measurements.
  ASSERT_TRUE(h.call("start_scan").ok);
  auto done = h.wait_event("scan-complete");
  ASSERT_TRUE(done);
  // The scan's nodes for the bundle and the cache folder are kept, so their sizeOnDisk and
  // itemCount can be compared after the uninstall.
  auto bundle_node = h.call("get_node", {{"path", b}}).value;
  auto cache_node = h.call("get_node", {{"path", caches}}).value;
  ASSERT_TRUE(bundle_node.is_object());
  ASSERT_TRUE(cache_node.is_object());

  // Grown after the scan: list_apps still reports what the scan measured.
  file(b + "/Contents/Resources/big.bin", 200000);
  file(caches + "/more", 100000);
  auto app = h.call("list_apps").value[0];
  EXPECT_EQ(app["bundleBytes"], bundle_node["sizeOnDisk"]);
  EXPECT_EQ(app["otherBytes"], cache_node["sizeOnDisk"]);

  auto before = h.call("get_snapshot").value;
  // Measured after the files grew, so it exceeds the listed totalBytes. The uninstall's bytesHint
  // must still equal it.
  const uint64_t measured = qv::app_size_on_disk(b) + qv::app_size_on_disk(caches);
  auto gone = h.call("uninstall_app", {{"path", b}});
  ASSERT_TRUE(gone.ok) << gone.error;
  EXPECT_EQ(gone.value["removed"], (OJson::array({caches, b})));
  // An uninstall measures afresh.
  EXPECT_EQ(gone.value["bytesHint"], measured);
  EXPECT_GT(measured, app["totalBytes"].get<uint64_t>());
  EXPECT_TRUE(h.call("get_node", {{"path", b}}).value.is_null());
  EXPECT_TRUE(h.call("get_node", {{"path", caches}}).value.is_null());
  auto after = h.call("get_snapshot").value;
  // The removed subtrees are pruned from the snapshot. Totals drop by exactly the two nodes' sizes
  // and item counts as the scan recorded them, not as the disk holds them now.
  EXPECT_EQ(after["totalOnDisk"].get<uint64_t>(), before["totalOnDisk"].get<uint64_t>() -
                                                      bundle_node["sizeOnDisk"].get<uint64_t>() -
                                                      cache_node["sizeOnDisk"].get<uint64_t>());
  EXPECT_EQ(after["totalItems"].get<uint64_t>(), before["totalItems"].get<uint64_t>() -
                                                     bundle_node["itemCount"].get<uint64_t>() -
                                                     cache_node["itemCount"].get<uint64_t>());
  // An unrelated file stays in the snapshot. find_files for "c", which matches the cache file's
  // name, returns nothing below the pruned cache folder.
  EXPECT_TRUE(h.call("get_node", {{"path", home() + "/Documents/keep.txt"}}).value.is_object());
  for (const auto& f : h.call("find_files", {{"query", "c"}}).value)
    EXPECT_EQ(f["path"].get<std::string>().rfind(caches, 0), std::string::npos);
}

// Login items come from three places: plist files in the system launch-agents folder, the
// login-items fixture, and the background-items text. That text is still read although the tool's
// status is 3 and its stderr is large.
TEST_F(HarnessApps, LoginItemsAnswerTheirText) {
  const std::string btm = std::string(" #1:\n Name: Sync Helper\n Type: legacy agent (0x10010)\n") +
                          " Disposition: [disabled, allowed, visible, notified] (0xa)\n URL: (null)\n" +
                          " #2:\n Name: Notes\n Type: app (0x2)\n Disposition: [enabled, allowed] (0x3)\n" +
                          " URL: file:///Applications/Notes.app/\n";
  write_text(scratch() + "/btm.txt", btm);
  write_text(scratch() + "/logins.txt", "Dropbox\t/Applications/Dropbox.app\tfalse\n");
  write_text(agents_ + "/com.example.agent.plist", "<plist/>");
  Harness h(opts({{"QV_SFLTOOL_FIXTURE", scratch() + "/btm.txt"},
                  {"QV_SFLTOOL_STATUS", "3"},
                  {"QV_SFLTOOL_STDERR_BYTES", "200000"},
                  {"QV_LOGIN_ITEMS_FIXTURE", scratch() + "/logins.txt"}}));
  auto r = h.call("list_login_items");
  ASSERT_TRUE(r.ok) << r.error;
  // The expected order is by name without regard to case. "disabled" in a Disposition gives
  // enabled false, a "(null)" URL gives an empty path, and the Type text becomes kind as written.
  EXPECT_EQ(r.raw,
            "[{\"name\":\"com.example.agent\",\"path\":" + q(agents_ + "/com.example.agent.plist") +
                ",\"kind\":\"launch agent\",\"enabled\":true,\"allowed\":true,\"source\":\"LaunchAgents\"},"
                "{\"name\":\"Dropbox\",\"path\":\"/Applications/Dropbox.app\",\"kind\":\"login item\",\"enabled\":true,"
                "\"allowed\":true,\"source\":\"Login Items\"},"
                "{\"name\":\"Notes\",\"path\":\"file:///Applications/Notes.app/\",\"kind\":\"app (0x2)\",\"enabled\":true,"
                "\"allowed\":true,\"source\":\"Background Items\"},"
                "{\"name\":\"Sync Helper\",\"path\":\"\",\"kind\":\"legacy agent (0x10010)\",\"enabled\":false,"
                "\"allowed\":true,\"source\":\"Background Items\"}]");
  // With PATH cut to /usr/bin:/bin and no fixture variables, only the launch agent is listed.
  Harness none(opts({{"PATH", "/usr/bin:/bin"}}));
  EXPECT_EQ(none.call("list_login_items").value.size(), 1u);
}

// A leftover that is a directory link, and a Logs folder that is a link, are both ignored. Their
// contents are not counted, not offered for uninstall and not moved, so the link targets stay on
// disk.
TEST_F(HarnessApps, LinkedLeftoversAreNeitherListedMeasuredNorMoved) {
  const std::string L = home() + "/Library";
  const std::string b = bundle(apps_, "Tiny.app", "com.tiny", "1", 8000);
  const std::string caches = L + "/Caches/com.tiny";
  file(caches + "/c", 6000);
  // A leftover that is itself a link, and one below a linked ~/Library/Logs.
  const std::string movie = file(home() + "/Movies/big.mov", 2000000);
  const std::string outside = file(scratch() + "/logs/com.tiny/run.log", 300000);
  make_dirs(L + "/Application Support");
  fs::create_directory_symlink(home() + "/Movies", L + "/Application Support/com.tiny");
  fs::create_directory_symlink(scratch() + "/logs", L + "/Logs");
  // own counts only the bundle and the real cache folder, so it is the expected totalBytes,
  // bytesHint, event bytes and givenBack.
  const uint64_t own = qv::app_size_on_disk(b) + qv::app_size_on_disk(caches);
  Harness h(opts());

  auto app = h.call("list_apps").value[0];
  EXPECT_EQ(app["totalBytes"], own);
  EXPECT_EQ(app["uninstallPaths"], (OJson::array({b, caches})));
  // Unlike the first test's list, cachePaths has no Logs entry here, because ~/Library/Logs is a
  // link.
  EXPECT_EQ(app["cachePaths"],
            (OJson::array({caches, L + "/HTTPStorages/com.tiny", L + "/WebKit/com.tiny", L + "/Caches/Tiny"})));
  auto staged = h.call("stage_app_leftovers", {{"path", b}});
  ASSERT_TRUE(staged.ok) << staged.error;
  ASSERT_EQ(staged.value.size(), 1u);
  EXPECT_EQ(staged.value[0]["path"], caches);

  auto gone = h.call("uninstall_app", {{"path", b}});
  ASSERT_TRUE(gone.ok) << gone.error;
  EXPECT_EQ(gone.value["removed"], (OJson::array({caches, b})));
  EXPECT_EQ(gone.value["bytesHint"], own);
  EXPECT_TRUE(there(movie));
  EXPECT_TRUE(there(outside));
  // Whatever reached the Trash is only the bundle or the real cache folder.
  for (const auto& p : trashed()) EXPECT_TRUE(p == b || p == caches) << p;
  auto summary = h.call("activity_summary").value;
  EXPECT_EQ(summary["events"][0]["detail"], "2 paths \u2192 Trash");
  EXPECT_EQ(summary["events"][0]["bytes"], own);
  EXPECT_EQ(summary["givenBack"], own);
}

// An uninstall gives back what moved: nothing when every path failed, the
// bundle's bytes alone when only its cache failed.
TEST_F(HarnessApps, UninstallRecordsTheBytesOfWhatMoved) {
  const std::string b = bundle(apps_, "Stuck.app", "com.example.Stuck", "1", 20000);
  const std::string caches = home() + "/Library/Caches/com.example.Stuck";
  file(caches + "/c", 8000);
  const uint64_t bundle_bytes = qv::app_size_on_disk(b), total = bundle_bytes + qv::app_size_on_disk(caches);
  struct Case {
    std::string match;  // the paths that fail
    size_t moved;
    uint64_t bytes;
  } cases[] = {{"/", 0, 0}, {"/Caches/", 1, bundle_bytes}};
  for (const auto& c : cases) {
    // The match text is a path fragment on which both the osascript and the trash tool fail. "/"
    // matches every path, so nothing moves. "/Caches/" matches only the cache folder, so the
    // bundle alone moves.
    Harness h(opts({{"QV_OSASCRIPT_MODE", "fail"}, {"QV_OSASCRIPT_MATCH", c.match}, {"QV_TRASH_TOOL_MODE", "fail"},
                    {"QV_TRASH_TOOL_MATCH", c.match}}));
    auto r = h.call("uninstall_app", {{"path", b}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["removed"].size(), c.moved) << c.match;
    // bytesHint stays the full measured total whatever fails. The event's bytes and givenBack
    // follow only what moved.
    EXPECT_EQ(r.value["bytesHint"], total) << c.match;
    auto summary = h.call("activity_summary").value;
    EXPECT_EQ(summary["events"][0]["detail"], std::to_string(c.moved) + " paths \u2192 Trash") << c.match;
    EXPECT_EQ(summary["events"][0]["bytes"], c.bytes) << c.match;
    EXPECT_EQ(summary["givenBack"], c.bytes) << c.match;
  }
}

// A bundle that the Trash run would refuse, or resolve to something else, is
// refused before its leftovers move.
TEST_F(HarnessApps, BundlesTheTrashWouldNotTakeAreRefusedBeforeAnythingMoves) {
  const std::string L = home() + "/Library";
  const std::string thesis = file(home() + "/Documents/thesis.txt", 4000);
  bundle(apps_, "Dots.app", "com.example.Dots");
  const std::string linked = apps_ + "/Docs Viewer.app";
  fs::create_directory_symlink(home() + "/Documents", linked);
  std::vector<std::string> leftovers;
  for (const char* name : {"com.example.Dots", "Docs Viewer"})
    leftovers.push_back(file(L + "/Caches/" + std::string(name) + "/c"));
  leftovers.push_back(file(L + "/Preferences/com.example.Dots.plist"));

  // The ".." path is refused as invalid before any resolution is used.
  const std::string dots = apps_ + "/../Applications/Dots.app";
  struct Case {
    std::string path, error;
  } cases[] = {
      {dots, "Invalid path: " + dots},
      {linked, "App is a symbolic link: " + linked},
      {linked + "/", "App is a symbolic link: " + linked + "/"},
  };
  Harness h(opts());
  // Each refused call must leave the Trash empty, the linked Documents file and all three
  // leftovers in place, and no activity event.
  for (const auto& c : cases) EXPECT_EQ(h.call("uninstall_app", {{"path", c.path}}).error, c.error) << c.path;
  EXPECT_TRUE(trashed().empty());
  EXPECT_TRUE(there(thesis));
  for (const auto& p : leftovers) EXPECT_TRUE(there(p)) << p;
  EXPECT_TRUE(h.call("activity_summary").value["events"].empty());
}

TEST_F(HarnessApps, OnlyTheAppsOwnGroupContainersGo) {
  const std::string gc = home() + "/Library/Group Containers";
  const std::string b = bundle(apps_, "App.app", "com.example.app");
  OJson own = OJson::array({b});
  // An app's group containers are its bundle id after a "group." or other one-word prefix,
  // possibly followed by a further dotted suffix. Containers of other ids stay, even
  // "TEAM.app.shared", which shares only the ending.
  for (const std::string e : {"group.com.example.app", "TEAMID.com.example.app", "group.com.example.app.shared"}) {
    file(gc + "/" + e + "/x");
    own.push_back(gc + "/" + e);
  }
  std::vector<std::string> others;
  for (const char* e : {"group.com.other.app", "TEAM.app.shared", "group.com.third.app"})
    others.push_back(file(gc + "/" + e + "/x"));
  Harness h(opts());

  EXPECT_EQ(sorted(h.call("list_apps").value[0]["uninstallPaths"]), sorted(own));
  auto gone = h.call("uninstall_app", {{"path", b}});
  ASSERT_TRUE(gone.ok) << gone.error;
  EXPECT_EQ(sorted(gone.value["removed"]), sorted(own));
  for (const auto& p : others) EXPECT_TRUE(there(p)) << p;
}

// Info.plist files made to crash (100,000 nested arrays), hang (a FIFO) or
// fill memory (a link to /dev/zero): each bundle counts as having no
// identifier and version, and the program goes on answering.
TEST_F(HarnessApps, HostileInfoPlistFilesYieldNoIdentifier) {
  const std::string deep = bundle(apps_, "Deep.app", "");
  write_text(deep + "/Contents/Info.plist", nested_info_plist(100000));
  // A named pipe with no writer blocks a plain open for reading.
  const std::string fifo = bundle(apps_, "Fifo.app", "", "");
  ASSERT_EQ(::mkfifo((fifo + "/Contents/Info.plist").c_str(), 0600), 0);
  const std::string zero = bundle(apps_, "Zero.app", "", "");
  fs::create_symlink("/dev/zero", zero + "/Contents/Info.plist");
  bundle(apps_, "Fine.app", "com.example.Fine", "2.0");
  // Cache folders exist for Deep's and Fine's ids. Only Fine's is offered, since Deep's identifier
  // is never read.
  for (const char* id : {"com.example.Deep", "com.example.Fine"}) make_dirs(home() + "/Library/Caches/" + id);
  HarnessOptions o = opts();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Should the device be read after all, the harness fails at this limit
  // instead of taking the machine's memory.
  o.wrapper = {"prlimit", "--as=1073741824", "--"};
#endif
  Harness h(o);

  auto list = h.call("list_apps");
  ASSERT_TRUE(list.ok) << list.error;
  ASSERT_EQ(list.value.size(), 4u);
  for (const auto& a : list.value) {
    const bool fine = a["name"] == "Fine";
    // A bundle with no version shows an em dash, and each broken bundle lists only its own path
    // for uninstall.
    EXPECT_EQ(a["bundleId"], fine ? "com.example.Fine" : "") << a["name"];
    EXPECT_EQ(a["version"], fine ? "2.0" : "\u2014") << a["name"];
    EXPECT_EQ(a["uninstallPaths"].size(), fine ? 2u : 1u) << a["name"];
  }
  // The pipe bundle can still be uninstalled, and only its own path is removed.
  auto gone = h.call("uninstall_app", {{"path", fifo}});
  ASSERT_TRUE(gone.ok) << gone.error;
  EXPECT_EQ(gone.value["removed"], (OJson::array({fifo})));
}
