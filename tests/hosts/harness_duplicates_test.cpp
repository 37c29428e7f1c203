// find_duplicates through the harness, on small scanned fixtures: the whole
// report of one fixture, the argument rules, and candidates that changed on
// disk since the scan.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/duplicates/dup_fixture.h"
#include "support/harness_client.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::Harness;
using test::OJson;
using test::random_bytes;
using test::write_file;

constexpr size_t kFiveMiB = 5 * 1024 * 1024;

uint64_t disk_size(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  uint64_t b = static_cast<uint64_t>(st.st_blocks) * 512;
  return b ? b : static_cast<uint64_t>(st.st_size);
}

void scan(Harness& hs, const std::string& root) {
  ASSERT_TRUE(hs.call("start_scan", {{"path", root}}).ok);
  ASSERT_TRUE(hs.wait_event("scan-complete")) << "no scan-complete";
}

OJson file(const std::string& path, OJson modified, const char* role) {
  return {{"path", path}, {"modified", modified}, {"role", role}};
}

OJson group(const std::string& hash, const std::string& name, uint64_t size, std::vector<OJson> files) {
  return {{"hash", hash}, {"name", name}, {"size", size}, {"copies", files.size()}, {"files", files}};
}

// Copies with different times, a third file of their size, hard links, large
// files that agree in the sampled ranges but not in the middle, equal large
// files, and a copy without a modification time.
TEST(HarnessDuplicates, ReportOfOneFixture) {
  const std::string t = test::real_path(test::scratch()) + "/tree";
  const std::string k = random_bytes(102'400, 1);
  const std::string old_copy = write_file(t + "/keep/old.bin", k, 1'600'000'000);
  const std::string new_copy = write_file(t + "/keep/new.bin", k, 1'700'000'000);
  write_file(t + "/keep/other.bin", random_bytes(102'400, 2), 1'650'000'000);

  write_file(t + "/links/one.bin", random_bytes(81'920, 5), 1'600'000'000);
  ASSERT_EQ(::link((t + "/links/one.bin").c_str(), (t + "/links/two.bin").c_str()), 0);

  std::string p = random_bytes(kFiveMiB, 3);
  write_file(t + "/big/p1.bin", p, 1'500'000'000);
  p[1'000'000] = static_cast<char>(p[1'000'000] ^ 1);  // outside the three sampled ranges
  write_file(t + "/big/p2.bin", p, 1'500'000'000);
  const std::string e = random_bytes(kFiveMiB, 4);
  const std::string e1 = write_file(t + "/big/e1.bin", e, 1'500'000'000);
  const std::string e2 = write_file(t + "/big/e2.bin", e, 1'500'000'100);

  const std::string u = random_bytes(70'000, 6);
  const std::string dated = write_file(t + "/untimed/a.bin", u, 1'000'000);
  const std::string undated = write_file(t + "/untimed/b.bin", u, -1000);  // before 1970: no time

  Harness hs;
  scan(hs, t);
  auto a = hs.call("find_duplicates", {{"minSize", 65'536}, {"limit", 200}});
  ASSERT_TRUE(a.ok) << a.error;
  const uint64_t de = disk_size(e1), dk = disk_size(old_copy), du = disk_size(dated);
  ASSERT_GT(de, dk);
  ASSERT_GT(dk, du);
  OJson want = {
      {"groups",
       {group(test::blake3_hex(e), "e1.bin", de,
              {file(e1, 1'500'000'000, "Kept"), file(e2, 1'500'000'100, "Extra")}),
        group(test::blake3_hex(k), "old.bin", dk,
              {file(old_copy, 1'600'000'000, "Kept"), file(new_copy, 1'700'000'000, "Extra")}),
        group(test::blake3_hex(u), "b.bin", du, {file(undated, nullptr, "Kept"), file(dated, 1'000'000, "Extra")})}},
      {"extraBytes", de + dk + du},
      {"fileCount", 6},
      {"groupCount", 3}};
  EXPECT_EQ(a.raw, want.dump());
}

// The digest the tests compare with is BLAKE3 itself (its published digest of
// no input), so a report's hash is what b3sum prints for the file.
TEST(HarnessDuplicates, TestDigestIsBlake3) {
  EXPECT_EQ(test::blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(HarnessDuplicates, BeforeAnyScanTheReportIsEmpty) {
  Harness hs;
  EXPECT_EQ(hs.call("find_duplicates").raw, R"({"groups":[],"extraBytes":0,"fileCount":0,"groupCount":0})");
}

// minSize and limit: what each value selects, or the argument error it gives.
TEST(HarnessDuplicates, MinSizeAndLimit) {
  const std::string t = test::real_path(test::scratch()) + "/tree";
  const std::string big = random_bytes(70'000, 8), small = random_bytes(1000, 9);
  write_file(t + "/big1", big, 1'000);
  write_file(t + "/big2", big, 2'000);
  write_file(t + "/small1", small, 1'000);
  write_file(t + "/small2", small, 2'000);
  write_file(t + "/empty1", "", 1'000);
  write_file(t + "/empty2", "", 2'000);
  Harness hs;
  scan(hs, t);

  const std::string err = "invalid args `minSize` for command `find_duplicates`: ";
  struct Case {
    const char* args;
    int groups;  // -1: an argument error
    std::string error;
  } cases[] = {
      {"{}", 1, ""},
      {R"({"minSize":null})", 1, ""},
      {R"({"minSize":0})", 2, ""},  // files of 0 bytes on disk never are candidates
      {R"({"minSize":65536})", 1, ""},
      {"[]", 1, ""},  // not an object: no minSize
      {R"({"minSize":-1})", -1, err + "invalid value: integer `-1`, expected u64"},
      {R"({"minSize":1.5})", -1, err + "invalid type: floating point `1.5`, expected u64"},
      {R"({"minSize":65536.0})", -1, err + "invalid type: floating point `65536.0`, expected u64"},
      {R"({"minSize":true})", -1, err + "invalid type: boolean `true`, expected u64"},
      {R"({"minSize":"x"})", -1, err + "invalid type: string \"x\", expected u64"},
      {R"({"minSize":[]})", -1, err + "invalid type: sequence, expected u64"},
      {R"({"minSize":{}})", -1, err + "invalid type: map, expected u64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto a = hs.call_raw_args("find_duplicates", c.args);
    if (c.groups < 0) {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.error, c.error);
    } else {
      ASSERT_TRUE(a.ok) << a.error;
      EXPECT_EQ(a.value["groupCount"], c.groups);
    }
  }

  // limit 0 cuts every group but not the totals.
  auto a = hs.call("find_duplicates", {{"minSize", 0}, {"limit", 0}});
  ASSERT_TRUE(a.ok);
  OJson want = {{"groups", OJson::array()},
                {"extraBytes", disk_size(t + "/big1") + disk_size(t + "/small1")},
                {"fileCount", 4},
                {"groupCount", 0}};
  EXPECT_EQ(a.raw, want.dump());
}

// Candidates replaced by FIFOs, or grown, after the scan are left out, and
// the answer does not wait for a writer.
TEST(HarnessDuplicates, CandidatesChangedSinceTheScan) {
  const std::string t = test::real_path(test::scratch()) + "/tree";
  const std::string s = random_bytes(90'000, 7), l = random_bytes(kFiveMiB, 10);
  int64_t when = 1'000;  // distinct times: the order within a group is theirs
  for (const char* n : {"a", "b", "c", "d"}) write_file(t + "/small/" + n, s, when++);
  for (const char* n : {"a", "b", "c"}) write_file(t + "/large/" + n, l, when++);
  Harness hs;
  scan(hs, t);

  for (const char* f : {"/small/c", "/large/c"}) {
    ASSERT_EQ(::unlink((t + f).c_str()), 0);
    ASSERT_EQ(::mkfifo((t + f).c_str(), 0644), 0);
  }
  test::write_text(t + "/small/b", s + "x");  // grown

  auto start = std::chrono::steady_clock::now();
  auto a = hs.call("find_duplicates");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value["groupCount"], 2);
  auto paths = [](const OJson& g) {
    std::vector<std::string> out;
    for (const auto& f : g["files"]) out.push_back(f["path"]);
    return out;
  };
  EXPECT_EQ(paths(a.value["groups"][0]), (std::vector<std::string>{t + "/large/a", t + "/large/b"}));
  EXPECT_EQ(paths(a.value["groups"][1]), (std::vector<std::string>{t + "/small/a", t + "/small/d"}));
}

// A large file, a hard link of it and a copy: the link is not a copy.
TEST(HarnessDuplicates, HardLinksOfALargeFileCountOnce) {
  const std::string t = test::real_path(test::scratch()) + "/tree";
  const std::string l = random_bytes(kFiveMiB, 14);
  write_file(t + "/one", l, 1'000);
  ASSERT_EQ(::link((t + "/one").c_str(), (t + "/one-link").c_str()), 0);
  write_file(t + "/copy", l, 2'000);
  Harness hs;
  scan(hs, t);
  auto a = hs.call("find_duplicates");
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value["groupCount"], 1) << a.raw;
  const OJson& g = a.value["groups"][0];
  ASSERT_EQ(g["copies"], 2);
  const std::string first = g["files"][0]["path"];
  EXPECT_TRUE(first == t + "/one" || first == t + "/one-link") << first;
  EXPECT_EQ(g["files"][1]["path"], t + "/copy");
  EXPECT_EQ(g["hash"], test::blake3_hex(l));
}

// Copies whose names are not UTF-8 are hashed under their own bytes: they
// form a group named "file" (its first file's name is not text), answered
// under their repaired paths, and the page stages a copy by that text.
TEST(HarnessDuplicates, CopiesWhoseNamesAreNotUtf8) {
  const std::string t = test::real_path(test::scratch()) + "/tree";
  const std::string k = random_bytes(102'400, 21);
  const std::string older = write_file(t + "/a\xff.bin", k, 1'000);
  const std::string newer = write_file(t + "/sub\xfe/b\xfe.bin", k, 2'000);
  Harness hs;
  scan(hs, t);
  auto a = hs.call("find_duplicates");
  ASSERT_TRUE(a.ok) << a.error;
  const std::string older_text = t + "/a\uFFFD.bin", newer_text = t + "/sub\uFFFD/b\uFFFD.bin";
  EXPECT_EQ(a.value["groups"], OJson::array({group(test::blake3_hex(k), "file", disk_size(older),
                                                   {file(older_text, 1'000, "Kept"), file(newer_text, 2'000, "Extra")})}))
      << a.raw;

  auto staged = hs.call("stage_path", {{"path", newer_text}, {"source", "duplicates"}});
  ASSERT_TRUE(staged.ok) << staged.error;
  EXPECT_EQ(staged.value[0]["path"], newer_text);
  EXPECT_EQ(staged.value[0]["sizeOnDisk"], disk_size(newer));
}

// Deleted and unreadable candidates, as an unprivileged user.
TEST(HarnessDuplicates, DeletedAndUnreadableAsNobody) {
  const std::string tmp_root = test::home().substr(0, test::home().size() - std::string("/Users/alice").size());
  ASSERT_EQ(::chmod(tmp_root.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(test::scratch().c_str(), 0755), 0);
  const std::string t = test::real_path(test::scratch()) + "/tree";
  const std::string x = random_bytes(80'000, 11), y = random_bytes(80'000, 12), z = random_bytes(kFiveMiB, 13);
  int64_t when = 1'000;
  for (const char* n : {"x1", "x2", "x3"}) write_file(t + "/" + n, x, when++);
  for (const char* n : {"y1", "y2"}) write_file(t + "/" + n, y, when++);
  for (const char* n : {"z1", "z2"}) write_file(t + "/" + n, z, when++);

  test::HarnessOptions o;
  o.wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  Harness hs(o);
  scan(hs, t);
  ASSERT_EQ(::unlink((t + "/x3").c_str()), 0);
  ASSERT_EQ(::chmod((t + "/y2").c_str(), 0), 0);
  ASSERT_EQ(::chmod((t + "/z2").c_str(), 0), 0);

  auto a = hs.call("find_duplicates");
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value["groupCount"], 1) << a.raw;
  const OJson& g = a.value["groups"][0];
  EXPECT_EQ(g["copies"], 2);
  EXPECT_EQ(g["files"][0]["path"], t + "/x1");
  EXPECT_EQ(g["files"][1]["path"], t + "/x2");
  EXPECT_EQ(a.value["fileCount"], 2);
}

}  // namespace
}  // namespace qv
