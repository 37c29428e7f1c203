/*
 * Table tests for the text-only path helpers, which split, join and compare slash-separated
 * strings without touching the disk. Each row states the expected result for empty, root, dot,
 * dot-dot, repeated-slash and trailing-slash inputs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/path_text.h"

using namespace qv;

TEST(PathText, OneTableOfPathPieces) {
  const std::optional<std::string> none;
  struct Case {
    const char* path;
    std::optional<std::string> last;    // last_component
    std::optional<std::string> parent;  // parent_path
  } cases[] = {
      {"/a/b/holiday.png", "holiday.png", "/a/b"},
      {"/a/b/", "b", "/a"},
      {"/a/b/.", "b", "/a"},
      {"/a//b//", "b", "/a"},
      {"/a/./b", "b", "/a/."},
      {"/holiday.png", "holiday.png", "/"},
      {"holiday.png", "holiday.png", ""},
      {"./x", "x", "."},
      {".", none, ""},
      {"/", none, none},
      {"//", none, none},
      {"/.", none, none},
      {"", none, none},
      {"/a/..", none, "/a"},
      {"..", none, ""},
      {"/a/b\xFF", "b\xFF", "/a"},
  };
  // Trailing slashes and a trailing . are skipped before the last piece is taken, but .. and the
  // root give no component. parent_path keeps an interior . as written, and non-UTF-8 bytes pass
  // through.
  for (const auto& c : cases) {
    auto last = last_component(c.path);
    EXPECT_EQ(last ? std::optional<std::string>(*last) : none, c.last) << c.path;
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
  }
}

TEST(PathText, ComponentsAndSamePath) {
  using V = std::vector<std::string_view>;
  // Empty pieces and an interior . are dropped, but a leading . is kept. same_path ignores
  // repeated slashes and an interior . yet still tells a relative path from an absolute one.
  EXPECT_EQ(path_components("/a//b/./c/"), (V{"a", "b", "c"}));
  EXPECT_EQ(path_components("./a"), (V{".", "a"}));
  EXPECT_EQ(path_components("/"), V{});
  EXPECT_TRUE(same_path("/a//b/", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("a/b", "/a/b"));
  EXPECT_FALSE(same_path("/a/b", "/a/c"));
}

TEST(PathText, OneTableOfJoinsAndPrefixes) {
  // path_join(a, b), collapse_slashes(a), path_pieces(a) joined with "|",
  // is_under(a, b) and is_under(b, a).
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
    const char* collapsed;
    const char* pieces;
    bool a_under_b, b_under_a;
  } cases[] = {
      {"/a", "b", "/a/b", "/a", "a", false, false},
      {"/a/", "/b", "/a/b", "/a/", "a", false, false},
      {"/a", "//b//", "/a/b//", "/a", "a", false, false},
      {"", "/b", "/b", "", "", false, true},  // an empty root: every absolute path
      {"/", "b", "/b", "/", "", false, false},
      {"//a///./b/", "", "//a///./b/", "/a/./b/", "a|.|b", true, false},
      {"a/../b", "c", "a/../b/c", "a/../b", "a|..|b", false, false},
      {"/a/b", "/a", "/a/b/a", "/a/b", "a|b", true, false},
      {"/a", "/a", "/a/a", "/a", "a", true, true},
      {"/ab", "/a", "/ab/a", "/ab", "ab", false, false},
      {"/a/", "/a", "/a/a", "/a/", "a", true, false},
      {"/a", "/a/", "/a/a/", "/a", "a", false, true},
      {"/x\xFF/y", "/x\xFF", "/x\xFF/y/x\xFF", "/x\xFF/y", "x\xFF|y", true, false},
  };
  // is_under matches whole components, so /ab is not under /a. A path is under itself, and an
  // empty root takes any path starting with /. A slash ending the root matters: /a/ is under /a,
  // but /a is not under /a/.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " , " + c.b);
    // path_join returns the left side as is when the right is empty, and the right side alone when
    // the left is empty. Otherwise it leaves one slash at the seam and keeps the right side's
    // trailing slashes.
    EXPECT_EQ(path_join(c.a, c.b), c.joined);
    EXPECT_EQ(collapse_slashes(c.a), c.collapsed);
    std::string pieces;
    for (auto p : path_pieces(c.a)) pieces += (pieces.empty() ? "" : "|") + std::string(p);
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(is_under(c.a, c.b), c.a_under_b);
    EXPECT_EQ(is_under(c.b, c.a), c.b_under_a);
  }
}
