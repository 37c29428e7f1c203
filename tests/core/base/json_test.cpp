/*
 * Tests of the JSON layer: JsonWriter with its number and string formatters, the lenient
 * parse_json, and parse_strict with typed getters that throw BadShape. The cases pin exact output
 * texts and the duplicate-key rule that separates the two readers. They also pin a nesting limit
 * of 512 levels shared by both readers.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/base/json.h"

using namespace qv;

TEST(JsonWriter, FloatsAreShortestWithFractionOrExponent) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.0, "0.0"},       {-0.0, "-0.0"},         {50.0, "50.0"},          {12.5, "12.5"},
               {0.1, "0.1"},       {1e300, "1e300"},       {-3.25, "-3.25"},        {100000.0, "100000.0"},
               {1e15, "1000000000000000.0"},               {1e16, "1e16"},          {1.5e17, "1.5e17"},
               {0.0001, "0.0001"}, {0.000015, "0.000015"}, {1.5e-6, "1.5e-6"},      {1e-7, "1e-7"},
               {-2.5e-9, "-2.5e-9"},
               {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"}};
  // Each value prints with the fewest digits that read back the same, and whole values keep a .0.
  // By these cases, plain decimals give way to an exponent, with no plus sign or padding, from
  // 1e16 upward and below 1e-5. NaN and infinity become null.
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.v), c.text) << c.v;
  struct Case32 {
    float v;
    const char* text;
  } cases32[] = {{0.1f, "0.1"},     {33.3f, "33.3"},     {2.0f, "2.0"},     {1e12f, "1000000000000.0"},
                 {1e13f, "1e13"},   {1.5e-6f, "0.0000015"}, {1e-6f, "0.000001"}, {1e-7f, "1e-7"},
                 {std::numeric_limits<float>::quiet_NaN(), "null"}};
  // The float formatter uses float's own shortest digits, so 0.1f prints as 0.1. Its switch points
  // differ: 1e12 and 1.5e-6 stay decimal, while 1e13 and 1e-7 use an exponent.
  for (const auto& c : cases32) EXPECT_EQ(format_f32(c.v), c.text) << c.v;
}

TEST(JsonWriter, StringEscapes) {
  EXPECT_EQ(json_string("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(json_string("\b\t\n\f\r\x01\x1f"), R"("\b\t\n\f\r\u0001\u001f")");
  EXPECT_EQ(json_string("Gr\xC3\xBC\xC3\x9F"), "\"Gr\xC3\xBC\xC3\x9F\"");
  // Valid multi-byte UTF-8 passes through unchanged, and an invalid byte is replaced by the three
  // bytes of the replacement character.
  EXPECT_EQ(json_string("bad\xFFx"), "\"bad\xEF\xBF\xBDx\"");
  // A cut-off sequence is one replacement character, as in every other repaired text.
  EXPECT_EQ(json_string("a\xE2\x82z"), "\"a\xEF\xBF\xBDz\"");
  EXPECT_EQ(json_string("\xF0\x9F\x98"), "\"\xEF\xBF\xBD\"");
  // Unlike a cut-off sequence, each byte of this pair gets its own replacement.
  EXPECT_EQ(json_string("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JsonWriter, CompactAndIndentedLayouts) {
  for (bool pretty : {false, true}) {
    JsonWriter w(pretty);
    w.begin_object();
    w.field("a", uint64_t{1});
    w.field("list", std::vector<std::string>{});
    w.key("obj").begin_object().end_object();
    w.key("arr").begin_array().value(true).value(int64_t{-2}).end_array();
    w.end_object();
    if (!pretty) {
      EXPECT_EQ(w.str(), R"({"a":1,"list":[],"obj":{},"arr":[true,-2]})");
    } else {
      // The pretty layout indents by two spaces, puts a space after each colon, keeps empty
      // containers on one line and ends without a newline.
      EXPECT_EQ(w.str(), "{\n  \"a\": 1,\n  \"list\": [],\n  \"obj\": {},\n  \"arr\": [\n    true,\n    -2\n  ]\n}");
    }
  }
}

TEST(StrictReader, RejectsWhatDataFilesMustNotHold) {
  EXPECT_TRUE(parse_strict(R"({"a":1,"b":[1,2]})"));
  EXPECT_TRUE(parse_strict(" {\"a\":1} \n"));
  // Rejected: a repeated key at the top or nested, text after the value, an unclosed object, empty
  // input, a partial literal, and extra bytes before the opening brace.
  const char* bad[] = {R"({"a":1,"a":2})", R"({"x":{"a":1,"a":1}})", R"({"a":1} x)", "{", "", "nul",
                       "\xEF\xBB\xBF{\"a\":1}"};
  for (const char* t : bad) EXPECT_FALSE(parse_strict(t)) << t;
  // The same key in sibling objects is fine.
  EXPECT_TRUE(parse_strict(R"([{"a":1},{"a":2}])"));
}

TEST(StrictReader, TypedMembers) {
  auto j = *parse_strict(R"({"u":5,"neg":-1,"f":1.5,"s":"x","big":18446744073709551615})");
  EXPECT_EQ(get_u64(j, "u"), 5u);
  EXPECT_EQ(get_u64(j, "big"), UINT64_MAX);
  EXPECT_EQ(get_i64(j, "neg"), -1);
  // get_u64 rejects negatives, fractions and strings, and get_string rejects a missing key. The
  // largest u64 fits get_u64 but overflows get_i64.
  EXPECT_THROW(get_u64(j, "neg"), BadShape);
  EXPECT_THROW(get_u64(j, "f"), BadShape);
  EXPECT_THROW(get_u64(j, "s"), BadShape);
  EXPECT_THROW(get_string(j, "missing"), BadShape);
  EXPECT_THROW(get_i64(j, "big"), BadShape);
}

TEST(JsonReader, NestingLimitOf512Levels) {
  auto nest = [](size_t levels, char open, char close) {
    std::string s;
    // Each object level adds a key k, so both shapes nest the given number of levels around the 1.
    for (size_t i = 0; i < levels; ++i) s += open == '{' ? "{\"k\":" : "[";
    s += "1";
    for (size_t i = 0; i < levels; ++i) s.push_back(close);
    return s;
  };
  struct Case {
    size_t levels;
    char open, close;
    bool ok;
  } cases[] = {{1, '[', ']', true},        {512, '[', ']', true},   {512, '{', '}', true},
               {513, '[', ']', false},     {513, '{', '}', false},  {100000, '[', ']', false}};
  for (const auto& c : cases) {
    const std::string text = nest(c.levels, c.open, c.close);
    auto loose = parse_json(text);
    auto strict = parse_strict(text);
    EXPECT_EQ(loose.ok(), c.ok) << c.levels << c.open;
    EXPECT_EQ(strict.has_value(), c.ok) << c.levels << c.open;
    if (c.ok) {
      // A value at the limit is copied and written like any other.
      Json copy = *loose;
      EXPECT_EQ(to_compact(copy), text);
      EXPECT_EQ(parse_json(to_pretty(*strict)).value(), copy);
    } else {
      // Only the loose reader reports an error text; the strict one just returns no value.
      EXPECT_EQ(loose.error(), "nested deeper than 512 levels");
    }
  }
  // Mixed nesting counts every level, and the other faults keep their texts.
  EXPECT_FALSE(parse_json("{\"a\":" + std::string(256, '[') + "{\"b\":" + std::string(256, '[') +
                          std::string(256, ']') + "}" + std::string(256, ']') + "}"));
  EXPECT_EQ(parse_json("[1,").error(), "not valid JSON");
  // parse_json accepts duplicate keys, while parse_strict rejects them.
  EXPECT_TRUE(parse_json(R"({"a":1,"a":2})"));
  EXPECT_FALSE(parse_strict(R"({"a":1,"a":2})"));
}
