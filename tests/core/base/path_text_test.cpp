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
  for (const auto& c : cases) {
    auto last = last_component(c.path);
    EXPECT_EQ(last ? std::optional<std::string>(*last) : none, c.last) << c.path;
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
  }
}

TEST(PathText, ComponentsAndSamePath) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(path_components("/a//b/./c/"), (V{"a", "b", "c"}));
  EXPECT_EQ(path_components("./a"), (V{".", "a"}));
  EXPECT_EQ(path_components("/"), V{});
  EXPECT_TRUE(same_path("/a//b/", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("a/b", "/a/b"));
  EXPECT_FALSE(same_path("/a/b", "/a/c"));
}
