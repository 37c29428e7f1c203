// Grouping hashed files into the report: hard links, the order within a
// group, names, totals, the order of groups and the cut.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/duplicates/duplicates.h"

namespace qv {
namespace {

// Two distinct 64-character digests. The reports below count files as copies only when the digest
// and the size on disk both match.
const std::string kA(64, 'a'), kB(64, 'b');

// Every file is put on device 1, so the ino value alone decides whether two entries are hard links
// of one file.
HashedFile hf(std::string path, std::string hash, uint64_t size, std::optional<int64_t> modified, uint64_t ino) {
  HashedFile f;
  f.path = std::move(path);
  f.hash = std::move(hash);
  f.size = size;
  f.modified = modified;
  f.ino = ino;
  f.dev = 1;
  return f;
}

// Collects a group's paths in report order, so a whole ordering can be checked in one comparison.
std::vector<std::string> paths(const DuplicateGroup& g) {
  std::vector<std::string> out;
  for (const auto& f : g.files) out.push_back(f.path);
  return out;
}

TEST(DuplicateReport, OrderOfGroupsTotalsAndCut) {
  const uint64_t mb10 = 10'000'000, mb25 = 25'000'000;
  std::vector<HashedFile> files = {
      hf("/t/ten1", kA, mb10, 1, 1), hf("/t/ten2", kA, mb10, 2, 2), hf("/t/ten3", kA, mb10, 3, 3),
      hf("/t/big1", kB, mb25, 1, 4), hf("/t/big2", kB, mb25, 2, 5),
  };
  // The limit of 200 is above the number of groups, so nothing is cut here. The big group wastes
  // one extra 25 MB copy and the ten group wastes two 10 MB copies.
  DuplicateReport r = build_duplicate_report(files, 200);
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].name, "big1");  // 25 MB wasted before 20 MB
  EXPECT_EQ(r.groups[1].name, "ten1");
  EXPECT_EQ(r.groups[1].copies, 3u);
  // Only the copies after the kept one count: 25 MB + 2 × 10 MB = 45 MB.
  EXPECT_EQ(r.extraBytes, mb25 + 2 * mb10);
  EXPECT_EQ(r.fileCount, 5u);
  EXPECT_EQ(r.groupCount, 2u);

  // A limit of 0 empties the list, and groupCount follows the list. extraBytes and fileCount still
  // cover all five files, so the totals are taken before the cut.
  DuplicateReport cut = build_duplicate_report(files, 0);
  EXPECT_TRUE(cut.groups.empty());
  EXPECT_EQ(cut.groupCount, 0u);
  EXPECT_EQ(cut.extraBytes, r.extraBytes);
  EXPECT_EQ(cut.fileCount, 5u);

  // With a limit of 1, only the group with the most extra bytes is left.
  DuplicateReport one = build_duplicate_report(files, 1);
  ASSERT_EQ(one.groupCount, 1u);
  EXPECT_EQ(one.groups[0].name, "big1");
}

TEST(DuplicateReport, WithinAGroup) {
  // No time first, then oldest first; equal times keep their order.
  DuplicateReport r = build_duplicate_report(
      {hf("/t/c", kA, 100, 50, 1), hf("/t/a", kA, 100, 10, 2), hf("/t/none", kA, 100, std::nullopt, 3),
       hf("/t/b", kA, 100, 10, 4)},
      200);
  ASSERT_EQ(r.groups.size(), 1u);
  // The file with no time comes first. Then a and b, which share time 10, keep their input order,
  // and c, at time 50, comes last.
  EXPECT_EQ(paths(r.groups[0]), (std::vector<std::string>{"/t/none", "/t/a", "/t/b", "/t/c"}));
  EXPECT_TRUE(r.groups[0].files[0].kept);
  EXPECT_FALSE(r.groups[0].files[0].modified);
  for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(r.groups[0].files[i].kept);
  // The group's name is the last path component of its first, kept file.
  EXPECT_EQ(r.groups[0].name, "none");
  EXPECT_EQ(r.groups[0].hash, kA);

  // Hard links of an earlier file are dropped; links alone make no group.
  r = build_duplicate_report({hf("/t/x", kA, 100, 1, 7), hf("/t/x-link", kA, 100, 1, 7), hf("/t/y", kA, 100, 2, 8),
                              hf("/t/p", kB, 100, 1, 9), hf("/t/p-link", kB, 100, 1, 9)},
                             200);
  ASSERT_EQ(r.groups.size(), 1u);
  // x-link shares ino 7 with x and is dropped. p and p-link shrink to a single file and so form no
  // group, which leaves fileCount at 2.
  EXPECT_EQ(paths(r.groups[0]), (std::vector<std::string>{"/t/x", "/t/y"}));
  EXPECT_EQ(r.fileCount, 2u);

  // Equal digests of different sizes on disk stay apart.
  r = build_duplicate_report({hf("/t/s1", kA, 100, 1, 1), hf("/t/s2", kA, 200, 1, 2)}, 200);
  EXPECT_TRUE(r.groups.empty());
}

TEST(DuplicateReport, GroupNames) {
  struct Case {
    std::string path, name;
  } cases[] = {
      {"/t/photo.jpg", "photo.jpg"},
      {"/t/caf\xC3\xA9", "caf\xC3\xA9"},
      {"/t/bad\xFF", "file"},  // not valid UTF-8
      {"/", "file"},           // no last component
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case is paired with /t/z, which has the later time, so c.path is kept first and names
    // the group. A path that is not valid UTF-8, or that has no last component, falls back to
    // "file".
    DuplicateReport r = build_duplicate_report({hf(c.path, kA, 10, 1, 1), hf("/t/z", kA, 10, 2, 2)}, 200);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].name, c.name);
  }
}

TEST(DuplicateReport, ExtraBytesSaturate) {
  // half is 2^63. The two extra copies add up to 2^64, one past UINT64_MAX, so the sum must clamp
  // instead of wrapping to 0.
  const uint64_t half = UINT64_MAX / 2 + 1;
  DuplicateReport r = build_duplicate_report(
      {hf("/t/a", kA, half, 1, 1), hf("/t/b", kA, half, 2, 2), hf("/t/c", kA, half, 3, 3)}, 200);
  EXPECT_EQ(r.extraBytes, UINT64_MAX);
}

TEST(DuplicateReport, Json) {
  DuplicateReport r = build_duplicate_report({hf("/t/a", kA, 4096, std::nullopt, 1), hf("/t/b", kA, 4096, 7, 2)}, 200);
  JsonWriter w;
  write_json(w, r);
  // Keys come in a fixed order. A missing time prints as null. The first file's role is Kept and
  // the later ones are Extra. extraBytes is 4096, from the single extra copy.
  EXPECT_EQ(w.str(), "{\"groups\":[{\"hash\":\"" + kA +
                         "\",\"name\":\"a\",\"size\":4096,\"copies\":2,\"files\":["
                         "{\"path\":\"/t/a\",\"modified\":null,\"role\":\"Kept\"},"
                         "{\"path\":\"/t/b\",\"modified\":7,\"role\":\"Extra\"}]}],"
                         "\"extraBytes\":4096,\"fileCount\":2,\"groupCount\":1}");
}

}  // namespace
}  // namespace qv
