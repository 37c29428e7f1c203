/*
 * Tests of the command argument reader Args and of the Outcome conversions that command handlers
 * answer with. arg_error builds an Args over a parsed payload for command cmd_x, runs one read and
 * returns the ArgError message. Each case therefore pins the full error text: the key, the command
 * and a detail about the mismatched value. Point and its write_json give to_outcome and
 * json_outcome a record to serialize.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/base/dispatch.h"

using namespace qv;

namespace qv {
// A record as handlers answer them.
struct Point {
  int x = 0;
};
// Placed in namespace qv next to Point, so argument-dependent lookup finds it for an unqualified
// write_json call on a Point.
void write_json(JsonWriter& w, const Point& p) {
  w.begin_object();
  w.field("x", p.x);
  w.end_object();
}
}  // namespace qv

namespace {

// The error text that reading `key` from `payload` produces, or "" if none.
template <typename F>
std::string arg_error(const char* payload, F read) {
  // The parsed Json stays alive for the whole read, because Args is handed its address.
  Json p = Json::parse(payload);
  Args a("cmd_x", &p);
  try {
    read(a);
  } catch (const ArgError& e) {
    return e.message;
  }
  // An empty string means the read did not throw.
  return "";
}

}  // namespace

TEST(Args, RequiredArgumentErrors) {
  auto text = [](Args& a) { a.text("path"); };
  // A payload that is not an object, like [1], is reported the same way as a missing key.
  EXPECT_EQ(arg_error("{}", text), "invalid args `path` for command `cmd_x`: command cmd_x missing required key path");
  EXPECT_EQ(arg_error("[1]", text), "invalid args `path` for command `cmd_x`: command cmd_x missing required key path");
  // A required key set to null is a type error, not a missing key.
  EXPECT_EQ(arg_error(R"({"path":null})", text),
            "invalid args `path` for command `cmd_x`: invalid type: null, expected a string");
  EXPECT_EQ(arg_error(R"({"path":3})", text),
            "invalid args `path` for command `cmd_x`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(arg_error(R"({"path":"/x","other":1})", text), "");
}

TEST(Args, NumbersMustFitTheirRange) {
  auto lim = [](Args& a) { a.opt_usize("limit"); };
  EXPECT_EQ(arg_error(R"({"limit":-1})", lim),
            "invalid args `limit` for command `cmd_x`: invalid value: integer `-1`, expected usize");
  EXPECT_EQ(arg_error(R"({"limit":2.5})", lim),
            "invalid args `limit` for command `cmd_x`: invalid type: floating point `2.5`, expected usize");
  EXPECT_EQ(arg_error(R"({"limit":"5"})", lim),
            "invalid args `limit` for command `cmd_x`: invalid type: string \"5\", expected usize");
  // For an optional number, null and absence both pass. -0 passes as an integer that fits.
  EXPECT_EQ(arg_error(R"({"limit":null})", lim), "");
  EXPECT_EQ(arg_error(R"({"limit":-0})", lim), "");  // an integer that fits, sign and all
  EXPECT_EQ(arg_error(R"({})", lim), "");
  auto pid = [](Args& a) { a.u32("pid"); };
  // 4294967295 is the largest u32. One more is out of range and reported as an invalid value,
  // unlike the type errors for floats and strings.
  EXPECT_EQ(arg_error(R"({"pid":4294967296})", pid),
            "invalid args `pid` for command `cmd_x`: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(arg_error(R"({"pid":4294967295})", pid), "");
}

TEST(Args, OptionalDefaultsAndValues) {
  Json p = Json::parse(R"({"dirsOnly":null,"source":"find","paths":["a","b"],"keep":true})");
  Args a("c", &p);
  EXPECT_FALSE(a.opt_boolean("dirsOnly").has_value());
  EXPECT_EQ(a.opt_text("source").value(), "find");
  EXPECT_EQ(a.text_list("paths"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(a.boolean("keep"));
  // A non-object payload makes optional reads return empty instead of throwing.
  Json notobj = Json::parse("7");
  Args b("c", &notobj);
  EXPECT_FALSE(b.opt_text("path").has_value());
}

TEST(Args, ListOfTextsRejectsOtherElements) {
  auto paths = [](Args& a) { a.text_list("paths"); };
  EXPECT_EQ(arg_error(R"({"paths":["a",1]})", paths),
            "invalid args `paths` for command `cmd_x`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(arg_error(R"({"paths":"a"})", paths),
            "invalid args `paths` for command `cmd_x`: invalid type: string \"a\", expected a sequence");
}

TEST(Args, BytesPayload) {
  // An Args made for a bytes payload has no keys, so a typed read throws with a message naming
  // both the command and the key.
  Args a = Args::bytes_payload("get_node");
  try {
    a.text("path");
    FAIL();
  } catch (const ArgError& e) {
    EXPECT_EQ(e.message,
              "invalid args `path` for command `get_node`: command get_node expected a value for key path but the "
              "IPC call used a bytes payload");
  }
}

TEST(Args, OptionalListOfRecords) {
  Json p = Json::parse(R"({"filters":[{"name":"a"},2],"none":null})");
  Args a("c", &p);
  // Elements are not checked here, so the 2 is kept. Each element can be wrapped in its own Args
  // to read its fields.
  auto filters = a.opt_list("filters");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(Args("c", filters[0]).opt_text("name"), "a");
  EXPECT_TRUE(a.opt_list("none").empty());
  EXPECT_TRUE(a.opt_list("missing").empty());
  EXPECT_EQ(arg_error(R"({"filters":{}})", [](Args& r) { r.opt_list("filters"); }),
            "invalid args `filters` for command `cmd_x`: invalid type: map, expected a sequence");
}

TEST(Outcome, ResultsAndRecordsAnswerOneWay) {
  struct Case {
    Outcome got;
    bool ok;
    std::string text;
  } cases[] = {
      {to_outcome(Result<Point>(Point{3})), true, R"({"x":3})"},
      {to_outcome(Result<std::vector<Point>>(std::vector<Point>{{1}, {2}})), true, R"([{"x":1},{"x":2}])"},
      {to_outcome(Result<Point>(fail("Point not found"))), false, "Point not found"},
      {to_outcome(Result<void>()), true, "null"},
      {to_outcome(Result<void>(fail("Could not open"))), false, "Could not open"},
      {json_outcome(Point{4}), true, R"({"x":4})"},
      {json_outcome(std::optional<Point>(Point{5})), true, R"({"x":5})"},
      {json_outcome(std::optional<Point>()), true, "null"},
  };
  // Successes carry JSON text, and void or an empty optional become null. A failed result carries
  // its message as plain, unquoted text.
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.ok, c.ok) << c.text;
    EXPECT_EQ(c.got.text, c.text);
  }
}
