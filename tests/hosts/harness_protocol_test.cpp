/*
 * Tests the harness's line protocol, each by driving a Harness child process through send_line or
 * call. Malformed lines are answered with a null id and a "bad request: " error while the host
 * keeps answering, command names must match exactly, and ids come back as their own bytes. The
 * --log option records each call, and --list-commands prints the dispatcher's names in sorted
 * order. close_and_wait returning 0 checks that the host exited cleanly after the requests.
 */
#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/commands/dispatcher.h"
#include "core/base/process.h"
#include "support/harness_client.h"
#include "support/temp_home.h"

using namespace qv::test;

TEST(HarnessProtocol, BadRequestsAreAnsweredAndTheHostGoesOn) {
  Harness h;
  // The lines cover text that is not JSON, a non-object, a missing cmd, a non-string cmd, an empty
  // line and a blank line.
  const char* bad[] = {"not json", "[1,2]", R"({"id":4})", R"({"id":5,"cmd":7})", "", "  \t"};
  for (const char* line : bad) {
    auto got = OJson::parse(h.send_line(line));
    EXPECT_TRUE(got.at("id").is_null()) << line;
    EXPECT_EQ(got.at("ok"), false);
    // rfind at position 0 checks only the prefix, so the detail after "bad request: " can vary.
    EXPECT_EQ(got.at("error").get<std::string>().rfind("bad request: ", 0), 0u) << got.dump();
  }
  // Still answering afterwards.
  auto a = h.call("no_such_command");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Command no_such_command not found");
  EXPECT_EQ(h.close_and_wait(), 0);
}

TEST(HarnessProtocol, NamesMatchExactlyAndIdsComeBackVerbatim) {
  Harness h;
  // Case changes and a trailing blank each miss, so names are not normalized before lookup.
  for (const char* name : {"Get_Home_Path", "get_home_path ", "GET_HOME_PATH"}) {
    auto a = h.call(name);
    EXPECT_EQ(a.error, std::string("Command ") + name + " not found");
  }
  auto line = h.send_line(R"({"id":{"k":[1,"x"]},"cmd":"nope"})");
  EXPECT_EQ(line, R"({"id":{"k":[1,"x"]},"ok":false,"error":"Command nope not found"})");
  // The id's own bytes, whatever the number form, escapes or blanks inside.
  struct IdCase {
    const char* line;
    const char* answer;
  } ids[] = {
      {R"({"id": 1e2 ,"cmd":"nope"})", R"({"id":1e2,"ok":false,"error":"Command nope not found"})"},
      {R"({"id":123456789012345678901234567890,"cmd":"nope"})",
       R"({"id":123456789012345678901234567890,"ok":false,"error":"Command nope not found"})"},
      {R"({"cmd":"nope","\u0069d":"\u00e9\/"})", R"({"id":"\u00e9\/","ok":false,"error":"Command nope not found"})"},
      {R"({"id":1,"id":{"a":"}]\"x"},"cmd":"nope"})",
       R"({"id":{"a":"}]\"x"},"ok":false,"error":"Command nope not found"})"},
      {R"({"id":[1, 2],"cmd":"nope","args":{"id":3}})", R"({"id":[1, 2],"ok":false,"error":"Command nope not found"})"},
  };
  // 1e2 stays as written, a 30-digit integer is not rounded, the escaped key counts as id with its
  // escapes kept, the second of two ids wins, and an id inside args is ignored.
  for (const auto& c : ids) EXPECT_EQ(h.send_line(c.line), c.answer) << c.line;
  auto no_id = h.send_line(R"({"cmd":"nope"})");
  // A request without an id is still run and answered, with a null id.
  EXPECT_EQ(no_id, R"({"id":null,"ok":false,"error":"Command nope not found"})");
}

TEST(HarnessProtocol, LogRecordsEachCallBeforeItRuns) {
  std::string log = scratch() + "/calls.log";
  HarnessOptions o;
  o.args = {"--log", log};
  Harness h(o);
  h.call("nope", OJson{{"a", 1}});
  h.send_line(R"({"id":2,"cmd":"other"})");
  EXPECT_EQ(h.close_and_wait(), 0);
  // Both unknown commands are logged with only cmd and args, args becoming {} when absent, so
  // logging precedes the lookup.
  EXPECT_EQ(read_text(log), "{\"cmd\":\"nope\",\"args\":{\"a\":1}}\n{\"cmd\":\"other\",\"args\":{}}\n");
}

TEST(HarnessProtocol, ListsEveryCommandNameSorted) {
  auto r = qv::run_process(QV_HARNESS_PATH, {"--list-commands"});
  ASSERT_TRUE(r.spawn_error.empty()) << r.spawn_error;
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> names;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names, qv::command_table().names());
  // Guards against both lists being equal only because both are empty.
  for (const char* known : {"get_home_path", "start_scan", "get_monitor"})
    EXPECT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
}
