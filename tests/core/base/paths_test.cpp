/*
 * Tests of the disk-facing path helpers against a temporary home and scratch folder: home and data
 * folders, path normalization, root containment, on-disk size walks, volume figures and the access
 * probe. Sizes are compared with allocated, which reads lstat blocks, so expectations follow real
 * allocation rather than file length. make_chain builds nested folders to find the depth at which
 * each size walk stops.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/base/paths.h"
#include "support/temp_home.h"

using namespace qv;
using qv::test::home;
using qv::test::make_dirs;
using qv::test::scratch;
using qv::test::write_text;
namespace fs = std::filesystem;

namespace {

uint64_t allocated(const std::string& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // st_blocks counts 512-byte units, and lstat reports a link itself. A sparse file counts only
  // its written blocks.
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

// A chain root/d1/d2/... with one file of `bytes` at every level 1..levels
// (the file at level n sits n levels below root). Answers the allocated size
// of the files up to level `upto`.
uint64_t make_chain(const std::string& root, int levels, int upto) {
  // Each file goes into the current folder before descending: f1 sits in root, f2 in d1, and so
  // on. Each file holds 5000 bytes of text.
  std::string dir = root;
  uint64_t sum = 0;
  for (int level = 1; level <= levels; ++level) {
    std::string f = dir + "/f" + std::to_string(level);
    write_text(f, std::string(5000, 'x'));
    if (level <= upto) sum += allocated(f);
    dir += "/d" + std::to_string(level);
  }
  return sum;
}

}  // namespace

TEST(Paths, HomeAndDataFolder) {
  EXPECT_EQ(home_folder(), home());
  EXPECT_EQ(home_or_users(), home());
  const std::string data = home() + "/Library/Application Support/Quorvanta";
  EXPECT_EQ(app_data_dir(), data);
  EXPECT_TRUE(fs::is_directory(data));
  fs::remove_all(data);
  // The folder was removed just above, so this shows app_data_dir creates it again instead of
  // caching it.
  EXPECT_EQ(app_data_dir(), data);  // made again on every call
  EXPECT_TRUE(fs::is_directory(data));
}

TEST(Paths, NormalForms) {
  const std::string target = scratch() + "/real";
  make_dirs(target);
  fs::create_directory_symlink(target, scratch() + "/link");
  const std::string resolved = fs::canonical(target).string();

  // Leading and trailing white space, including a non-breaking space, is trimmed. An existing path
  // resolves links and dot pieces, while a missing one comes back trimmed but otherwise as given.
  // An embedded NUL is kept.
  EXPECT_EQ(normalize_path(" \t" + scratch() + "/link\n "), resolved);
  EXPECT_EQ(normalize_path("\u00a0 /no/such/thing  "), "/no/such/thing");
  EXPECT_EQ(normalize_path(scratch() + "/link/../real/."), resolved);
  EXPECT_EQ(normalize_path(std::string(" /tmp\0x ", 8)), std::string("/tmp\0x", 6));

  // The index form only strips trailing slashes and resolves links. It keeps / and the empty
  // string and does no trimming.
  EXPECT_EQ(normalize_index_path("/no/such/thing///"), "/no/such/thing");
  EXPECT_EQ(normalize_index_path("/"), "/");
  EXPECT_EQ(normalize_index_path(""), "");
  EXPECT_EQ(normalize_index_path(scratch() + "/link/"), resolved);
  EXPECT_EQ(normalize_index_path(" " + scratch()), " " + scratch());  // not trimmed
}

TEST(Paths, OutsideAllRoots) {
  const std::string root = scratch() + "/root";
  make_dirs(root + "/sub");
  const std::string r = fs::canonical(root).string();
  struct Case {
    std::string path;
    std::vector<std::string> roots;
    bool outside;
  } cases[] = {
      {r + "/sub/x", {root}, false},
      {r, {root}, false},
      {r + "extra", {root}, true},
      {r + "/x", {"/elsewhere", root + "/"}, false},
      {"/gone/dir/x", {"/gone/dir/"}, false},  // a root that no longer exists, given with "/"
      {"/gone/dirx", {"/gone/dir/"}, true},
      {"/", {"/"}, false},
      {"/a", {"/"}, true},
      {"/a/b", {""}, false},
      {"relative", {""}, true},
      {"/a", {}, true},
      {r + "/sub/", {root}, false},  // the path itself is compared as given
  };
  // Roots are resolved, and a trailing slash on them is ignored. A root that no longer exists is
  // compared as text. / covers only itself, an empty root covers absolute paths, and no roots
  // means outside.
  for (const auto& c : cases) EXPECT_EQ(is_outside_all_roots(c.path, c.roots), c.outside) << c.path;
}

TEST(Paths, SizeOnDiskCountsRegularFilesWithoutFollowingLinks) {
  const std::string dir = scratch() + "/tree";
  write_text(dir + "/a", std::string(10000, 'a'));
  write_text(dir + "/sub/b", std::string(70000, 'b'));
  write_text(dir + "/empty", "");
  ::mkfifo((dir + "/fifo").c_str(), 0600);
  // Sparse: 64 MiB long, one block written.
  int fd = ::open((dir + "/sparse").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "x", 1, 64 << 20), 1);
  ::close(fd);
  const std::string big = scratch() + "/big";
  write_text(big + "/f", std::string(200000, 'f'));
  fs::create_directory_symlink(big, dir + "/link-to-big");
  fs::create_directory_symlink(big, scratch() + "/top-link");

  const uint64_t files = allocated(dir + "/a") + allocated(dir + "/sub/b") + allocated(dir + "/sparse");
  EXPECT_LT(allocated(dir + "/sparse"), uint64_t{64} << 20);
  // Only regular files count: the empty file, the FIFO and the link into big add nothing. The
  // sparse file counts its allocated blocks, not its 64 MiB length.
  EXPECT_EQ(size_on_disk(dir), files);
  EXPECT_EQ(size_on_disk(dir + "/a"), allocated(dir + "/a"));
  EXPECT_EQ(size_on_disk(dir + "/empty"), 0u);
  EXPECT_EQ(size_on_disk(dir + "/fifo"), 0u);
  // A link given at the top is not followed either. Missing or NUL-containing paths give 0, not an
  // error.
  EXPECT_EQ(size_on_disk(scratch() + "/top-link"), 0u);
  EXPECT_EQ(size_on_disk(scratch() + "/missing"), 0u);
  EXPECT_EQ(size_on_disk(std::string("/\0", 2)), 0u);

  // The application measure follows the link it is given, and no link below.
  EXPECT_EQ(app_size_on_disk(scratch() + "/top-link"), allocated(big + "/f"));
  EXPECT_EQ(app_size_on_disk(dir), files);
  EXPECT_EQ(app_size_on_disk(dir + "/fifo"), 0u);
  EXPECT_EQ(app_size_on_disk(scratch() + "/missing"), 0u);
}

TEST(Paths, WalkDepthLimits) {
  const std::string deep = scratch() + "/deep";
  // size_on_disk stops after level 18 of a 21-level chain, and app_size_on_disk after level 12 of
  // 15. Deeper files are left out of the sum.
  const uint64_t upto18 = make_chain(deep, 21, 18);
  EXPECT_EQ(size_on_disk(deep), upto18);
  const std::string app = scratch() + "/app";
  const uint64_t upto12 = make_chain(app, 15, 12);
  EXPECT_EQ(app_size_on_disk(app), upto12);
}

TEST(Paths, VolumeInfo) {
  VolumeInfo v = volume_info(home());
  EXPECT_EQ(v.name, "Macintosh HD");
  EXPECT_GT(v.totalBytes, 0u);
  EXPECT_EQ(v.usedBytes, v.totalBytes - v.availableBytes);
  // A missing path, an empty path and one with a NUL all give zero figures with the same fixed
  // name.
  for (const std::string& p : {scratch() + "/missing", std::string(), std::string("/\0", 2)}) {
    VolumeInfo z = volume_info(p);
    EXPECT_EQ(z.name, "Macintosh HD");
    EXPECT_EQ(z.totalBytes, 0u);
    EXPECT_EQ(z.availableBytes, 0u);
    EXPECT_EQ(z.usedBytes, 0u);
  }
  // /proc reports no blocks at all: zeros, not a failure.
  VolumeInfo proc = volume_info("/proc");
  EXPECT_EQ(proc.usedBytes, 0u);
}

TEST(Paths, FullDiskAccessProbe) {
  FdaStatus s = probe_full_disk_access();
  // hasAccess follows whether the probe path can be read. It is true in the prepared home, and
  // false once the path is gone or is a link to nothing.
  EXPECT_TRUE(s.hasAccess);
  EXPECT_EQ(s.probePath, home() + "/Library/Mail");
  fs::remove_all(home() + "/Library/Mail");
  EXPECT_FALSE(probe_full_disk_access().hasAccess);
  fs::create_symlink(scratch() + "/nowhere", home() + "/Library/Mail");
  EXPECT_FALSE(probe_full_disk_access().hasAccess);
  JsonWriter w;
  write_json(w, s);
  // The JSON lists hasAccess, probePath and guidance in that order.
  EXPECT_EQ(w.str().rfind(R"({"hasAccess":true,"probePath":")", 0), 0u);
  EXPECT_NE(w.str().find(R"(","guidance":"Quorvanta needs Full Disk Access)"), std::string::npos);
}
