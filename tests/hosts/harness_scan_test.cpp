// A scan of a fixture home folder through the harness: events, summary,
// categories, tree answers and last-scan.json.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/scanner/scan_fixture.h"
#include "support/harness_client.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::disk_size;
using test::Harness;
using test::OJson;
using test::write_bytes;

// The raw payload text of the last event line with this name.
std::string event_payload(const Harness& h, const std::string& name) {
  std::string prefix = "{\"event\":\"" + name + "\",\"payload\":";
  std::string out;
  for (const auto& l : h.event_lines())
    if (l.rfind(prefix, 0) == 0) out = l.substr(prefix.size(), l.size() - prefix.size() - 1);
  return out;
}

// One fixture home folder, scanned through the harness from start_scan with
// an empty path (the home folder); each test looks at one concern of it.
class ScannedHome : public ::testing::Test {
 protected:
  void SetUp() override {
    h = test::real_path(test::home());
    write_bytes(h + "/Library/Caches/app/blob", 10000);
    write_bytes(h + "/Library/Logs/x.log", 10);
    write_bytes(h + "/Documents/a.txt", 10);
    write_bytes(h + "/Documents/b.txt", 10);
    write_bytes(h + "/proj/node_modules/m.js", 10);
    write_bytes(h + "/.Trash/junk", 50000);
    ::symlink((h + "/Documents").c_str(), (h + "/docs-link").c_str());

    test::walk_order(h, order);
    for (const auto& p : order) {
      struct stat st;
      ::lstat(p.c_str(), &st);
      if (!S_ISDIR(st.st_mode)) {
        disk += disk_size(p);
        ++files;
      }
    }
    hs = std::make_unique<Harness>();
    auto a = hs->call("start_scan", {{"path", ""}});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.raw, "null");
    auto complete = hs->wait_event("scan-complete");
    ASSERT_TRUE(complete) << "no scan-complete";
    done = *complete;
  }

  std::string h;
  std::vector<std::string> order;  // every walked path
  uint64_t disk = 0, files = 0;
  std::unique_ptr<Harness> hs;
  OJson done;  // the scan-complete event
};

TEST_F(ScannedHome, ProgressEventsThenComplete) {
  // Progress while walking (if any), then aggregating, done, complete.
  const auto& ev = hs->events();
  ASSERT_GE(ev.size(), 3u);
  const OJson& agg = ev[ev.size() - 3];
  const OJson& fin = ev[ev.size() - 2];
  EXPECT_EQ(agg.dump(), OJson({{"event", "scan-progress"},
                               {"payload", {{"filesSeen", order.size() + 1}, {"bytesSeen", disk}, {"currentPath", ""},
                                            {"phase", "aggregating"}, {"permissionDenied", 0}}}})
                            .dump());
  EXPECT_EQ(fin["payload"]["phase"], "done");
  EXPECT_EQ(fin["payload"]["bytesSeen"], disk);
  for (size_t i = 0; i + 3 < ev.size(); ++i) EXPECT_EQ(ev[i]["payload"]["phase"], "walking");
}

TEST_F(ScannedHome, SummaryAndSnapshot) {
  const OJson& s = done["payload"];
  EXPECT_EQ(s["root"], h);
  EXPECT_EQ(s["rootLabel"], "Home (alice)");
  EXPECT_EQ(s["totalOnDisk"], disk);
  EXPECT_EQ(s["totalItems"], files);
  EXPECT_EQ(s["permissionDenied"], 0);
  EXPECT_EQ(s["fdaNeeded"], false);
  EXPECT_EQ(s["volume"]["name"], "Macintosh HD");
  std::vector<std::string> ids;
  for (const auto& c : s["overview"]["categories"]) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"caches", "logs", "developer", "apps", "documents", "media", "other",
                                           "outside"}));
  EXPECT_EQ(s["overview"]["categories"][0]["paths"], OJson::array({h + "/Library/Caches/app"}));
  EXPECT_EQ(s["overview"]["categories"][0]["sizeOnDisk"], disk_size(h + "/Library/Caches/app/blob"));

  // The snapshot answers the same text as the event, and the scan is over.
  EXPECT_EQ(hs->call("is_scanning").raw, "false");
  EXPECT_EQ(hs->call("get_snapshot").raw, event_payload(*hs, "scan-complete"));
}

TEST_F(ScannedHome, LastScanFile) {
  // The same values as the snapshot, in the indented layout (pinned against a
  // literal in tree_test), with no final newline. Values, not texts, are
  // compared: the generic library writes exponents its own way ("4.5e-06").
  const std::string file = test::read_text(h + "/Library/Application Support/Quorvanta/last-scan.json");
  EXPECT_EQ(OJson::parse(file), OJson::parse(hs->call("get_snapshot").raw));
  EXPECT_EQ(file.substr(0, 12), "{\n  \"root\": ");
  EXPECT_NE(file.find("\n  \"rootLabel\": \"Home (alice)\",\n"), std::string::npos);
  EXPECT_NE(file.find("\"paths\": []"), std::string::npos);
  EXPECT_EQ(file.back(), '}');
}

TEST_F(ScannedHome, TreeAnswers) {
  auto root = hs->call("get_node", {{"path", h + "/"}});
  EXPECT_EQ(root.value["name"], "Home (alice)");
  EXPECT_EQ(root.value["path"], h);
  EXPECT_EQ(root.value["itemCount"], files);
  auto docs = hs->call("get_children", {{"path", h + "/Documents"}});
  std::vector<std::string> got, want;
  for (const auto& n : docs.value) got.push_back(n["name"]);
  for (const auto& n : test::listing_order(h + "/Documents")) want.push_back(n);
  EXPECT_EQ(got, want);
  EXPECT_EQ(docs.raw.substr(0, 9), "[{\"path\":");
  EXPECT_EQ(hs->call("get_children", {{"path", h + "/Documents/a.txt"}}).raw, "[]");
  EXPECT_EQ(hs->call("get_node", {{"path", h + "/.Trash"}}).raw, "null");
}

TEST_F(ScannedHome, Largest) {
  auto largest = hs->call("get_largest");
  ASSERT_TRUE(largest.ok);
  EXPECT_LE(largest.value.size(), 100u);
  for (const auto& n : largest.value) {
    EXPECT_NE(n["path"], h);
    EXPECT_NE(n["sizeOnDisk"], 0);
  }
  EXPECT_EQ(largest.value[0]["path"], h + "/Library");
  EXPECT_EQ(hs->call("get_largest", {{"limit", 0}}).raw, "[]");
  EXPECT_EQ(hs->call("get_largest", {{"limit", nullptr}, {"dirsOnly", nullptr}}).raw, largest.raw);
  for (const auto& n : hs->call("get_largest", {{"dirsOnly", true}, {"limit", 3}}).value) EXPECT_TRUE(n["isDir"]);
}

TEST_F(ScannedHome, ArgumentErrors) {
  EXPECT_EQ(hs->call("get_largest", {{"dirsOnly", "yes"}}).error,
            "invalid args `dirsOnly` for command `get_largest`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(hs->call("get_largest", {{"limit", -1}}).error.rfind("invalid args `limit` for command `get_largest`: ", 0),
            0u);
  EXPECT_EQ(hs->call("get_largest", {{"limit", 2.5}}).error.rfind("invalid args `limit` for command `get_largest`: ", 0),
            0u);
  EXPECT_EQ(hs->call("get_node").error,
            "invalid args `path` for command `get_node`: command get_node missing required key path");
  EXPECT_EQ(hs->call("get_children", {{"path", 5}}).error.rfind("invalid args `path` for command `get_children`: ", 0),
            0u);
}

TEST(HarnessScan, RootErrorsAndCancelArriveAsEvents) {
  Harness hs;
  EXPECT_EQ(hs.call("get_snapshot").raw, "null");
  EXPECT_EQ(hs.call("cancel_scan").raw, "null");
  const std::string missing = test::scratch() + "/missing";
  hs.call("start_scan", {{"path", missing}});
  auto err = hs.wait_event("scan-error");
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)["payload"], "Cannot open " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(hs.call("get_snapshot").raw, "null");
  EXPECT_EQ(hs.call("get_largest").raw, "[]");
}

// Unreadable folders, scanned as an unprivileged user: a folder that cannot
// be listed, and one that can be listed but not searched.
TEST(HarnessScan, UnreadableFoldersAsNobody) {
  const std::string tmp_root = test::home().substr(0, test::home().size() - std::string("/Users/alice").size());
  ASSERT_EQ(::chmod(tmp_root.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(test::scratch().c_str(), 0755), 0);
  const std::string t = test::real_path(test::scratch()) + "/tree";
  write_bytes(t + "/open/f", 10);
  write_bytes(t + "/locked/secret", 10);
  write_bytes(t + "/listonly/f", 10);
  test::make_dirs(t + "/listonly/d");
  ASSERT_EQ(::chmod((t + "/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((t + "/listonly").c_str(), 0444), 0);

  test::HarnessOptions o;
  o.wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  Harness hs(o);
  hs.call("start_scan", {{"path", t}});
  auto done = hs.wait_event("scan-complete");
  ASSERT_TRUE(done);
  const OJson& s = (*done)["payload"];
  // locked: its listing; listonly: f's status, d's status and d's listing.
  EXPECT_EQ(s["permissionDenied"], 4);
  EXPECT_EQ(s["fdaNeeded"], true);
  EXPECT_EQ(s["totalItems"], 1);
  auto locked = hs.call("get_node", {{"path", t + "/locked"}});
  EXPECT_EQ(locked.value["isDir"], true);
  EXPECT_EQ(locked.value["sizeOnDisk"], 0);
  EXPECT_EQ(locked.value["childCount"], 0);
  EXPECT_EQ(hs.call("get_children", {{"path", t + "/listonly"}}).raw, "[]");
  hs.close_and_wait();
  ::chmod((t + "/locked").c_str(), 0755);
  ::chmod((t + "/listonly").c_str(), 0755);
}

// With room for few descriptors (the walk then keeps at most 8), most
// folders keep none for their subfolders, which open through the nearest
// ancestor that does; the scan sees the same tree.
TEST(HarnessScan, FewDescriptorsSameTree) {
  const std::string t = test::scratch() + "/wide";
  for (int a = 0; a < 20; ++a)
    for (int b = 0; b < 20; ++b)
      for (int c = 0; c < 2; ++c)
        write_bytes(t + "/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c) + "/f", 3);
  auto scan_with = [&](std::vector<std::string> wrapper) {
    test::HarnessOptions o;
    o.wrapper = std::move(wrapper);
    Harness hs(o);
    hs.call("start_scan", {{"path", t}});
    auto done = hs.wait_event("scan-complete");
    EXPECT_TRUE(done);
    OJson out = {{"items", done ? (*done)["payload"]["totalItems"] : OJson()},
                 {"denied", done ? (*done)["payload"]["permissionDenied"] : OJson()},
                 {"entries", hs.call("find_index_count").value},
                 {"deep", hs.call("get_node", {{"path", t + "/a19/b19/c1"}}).value["itemCount"]}};
    hs.close_and_wait();
    return out;
  };
  const OJson plain = scan_with({});
  EXPECT_EQ(plain, OJson({{"items", 800}, {"denied", 0}, {"entries", 20 + 400 + 800 + 800}, {"deep", 1}}));
  EXPECT_EQ(scan_with({"prlimit", "--nofile=130", "--"}), plain);
}

TEST(HarnessScan, AScanThreadThatCannotStartFailsTheCommand) {
  const std::string t = test::scratch() + "/tree";
  write_bytes(t + "/f", 10);
  // A user of its own with room for one process: the harness itself.
  test::HarnessOptions o;
  o.wrapper = {"setpriv", "--reuid=54323", "--regid=54323", "--clear-groups", "prlimit", "--nproc=1", "--"};
  Harness hs(o);
  auto a = hs.call("start_scan", {{"path", t}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(hs.call("is_scanning").raw, "false");
  EXPECT_EQ(hs.call("get_snapshot").raw, "null");
  EXPECT_EQ(hs.close_and_wait(), 0);
  EXPECT_TRUE(hs.events().empty());
}

}  // namespace
}  // namespace qv
