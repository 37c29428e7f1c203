// Input nested far deeper than any real request or data file: a request line
// is a bad request, a data file is unreadable (read as empty), and the host
// goes on answering.

#include <string>

#include <gtest/gtest.h>

#include "support/harness_client.h"
#include "support/temp_home.h"

namespace qv::test {
namespace {

std::string arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

const std::string kDataDir = "/Library/Application Support/Quorvanta";

TEST(DeepNesting, RequestsDeeperThan512LevelsAreBadRequests) {
  Harness h;
  // 512 levels in all: the request object and 511 arrays.
  auto fine = OJson::parse(h.send_line(R"({"id":1,"cmd":"get_home_path","args":)" + arrays(511) + "}"));
  EXPECT_EQ(fine.at("ok"), true) << fine.dump();
  struct Case {
    std::string line;
    const char* what;
  } cases[] = {
      {R"({"id":2,"cmd":"get_home_path","args":)" + arrays(512) + "}", "args at 513 levels"},
      {R"({"id":3,"cmd":"get_home_path","args":)" + arrays(80000) + "}", "args at 80001 levels"},
      {R"({"id":)" + arrays(80000) + R"(,"cmd":"get_home_path"})", "an id at 80001 levels"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.send_line(c.line), R"({"id":null,"ok":false,"error":"bad request: nested deeper than 512 levels"})")
        << c.what;
  auto a = h.call("get_home_path");
  EXPECT_TRUE(a.ok) << a.error;
  EXPECT_EQ(h.close_and_wait(), 0);
}

TEST(DeepNesting, DeepDataFilesAreReadAsEmpty) {
  const std::string deep = R"({"events":)" + arrays(80000) + "}";
  write_text(home() + kDataDir + "/activity.json", deep);
  write_text(home() + kDataDir + "/restorable.json", R"({"batches":)" + arrays(80000) + "}");
  Harness h;
  auto summary = h.call("activity_summary");
  ASSERT_TRUE(summary.ok) << summary.error;
  auto list = h.call("list_restorable");
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.raw, "[]");
  auto restore = h.call("restore_cleanup");
  EXPECT_EQ(restore.error, "Nothing to restore \u2014 no recent Quorvanta cleanup in Trash.");
  EXPECT_EQ(h.close_and_wait(), 0);
}

}  // namespace
}  // namespace qv::test
