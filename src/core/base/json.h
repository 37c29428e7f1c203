#pragma once
// JSON text for answers, events and data files.
//
// JsonWriter produces both layouts from one set of calls: the compact form
// (no whitespace at all) and the indented form (two blanks per level, one
// member or element per line, empty containers as "{}" / "[]", no final
// newline). Keys come out in the order they are written, so records keep
// their declared field order.
//
// The strict reader is for our own data files: duplicate keys, trailing text
// and wrong types make a file unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace qv {

using Json = nlohmann::ordered_json;

class JsonWriter {
 public:
  explicit JsonWriter(bool pretty = false) : pretty_(pretty) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view k);

  JsonWriter& value(std::string_view s);
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b);
  JsonWriter& value(double d);          // shortest round-trip, always with a fraction or exponent
  JsonWriter& value_f32(float f);       // the shortest form of the 32-bit value
  JsonWriter& null();
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  JsonWriter& value(T n) {
    if constexpr (std::is_signed_v<T>) return int_value(static_cast<int64_t>(n));
    else return uint_value(static_cast<uint64_t>(n));
  }
  template <typename T>
  JsonWriter& value(const std::optional<T>& v) {
    if (v) return value(*v);
    return null();
  }
  JsonWriter& value(const std::vector<std::string>& list);

  // Splices an already written compact JSON value (only valid in compact mode).
  JsonWriter& raw(std::string_view compact);

  // key + value in one call.
  template <typename T>
  JsonWriter& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  bool pretty() const { return pretty_; }

 private:
  JsonWriter& int_value(int64_t n);
  JsonWriter& uint_value(uint64_t n);
  void before_value();
  void newline_indent(size_t depth);

  struct Level {
    bool first = true;
  };
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> stack_;
  std::string out_;
};

// Appends s as a quoted JSON string; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view s);
std::string json_string(std::string_view s);

// Shortest round-trip decimal forms ("0.0", "12.5", "0.0001", "1.5e-7", "1e300");
// non-finite: "null".
std::string format_f64(double d);
std::string format_f32(float f);

// Compact text of a parsed value, written with the rules above.
std::string to_compact(const Json& j);
// Indented text of a parsed value, in the data-file layout.
std::string to_pretty(const Json& j);

// The deepest nesting of arrays and objects that the readers accept. Deeper
// text is refused before any value is built from it, so that copying or
// writing a parsed value never recurses further than this.
constexpr int kMaxJsonDepth = 512;

// Parses a request or a message: any JSON text of at most kMaxJsonDepth
// levels (a key given twice: the last one wins). The error is "not valid
// JSON" or "nested deeper than 512 levels".
Result<Json> parse_json(std::string_view text);

// Parses text for data files. Answers nothing when the text is not JSON, holds
// a key twice in one object, nests deeper than kMaxJsonDepth, begins with a
// byte-order mark, or has anything but white space after the value.
std::optional<Json> parse_strict(std::string_view text);

// Typed members of a parsed object; each throws BadShape when the key is
// missing or the value is of another type.
struct BadShape {};
// Typed values; each throws BadShape for a value of another type or range.
std::string as_string(const Json& v);
uint64_t as_u64(const Json& v);
int64_t as_i64(const Json& v);
bool as_bool(const Json& v);
const Json& member(const Json& obj, const char* key);
std::string get_string(const Json& obj, const char* key);
uint64_t get_u64(const Json& obj, const char* key);
int64_t get_i64(const Json& obj, const char* key);
const Json& get_array(const Json& obj, const char* key);

// A list of records as a JSON array, each element by its own write_json.
template <typename T>
void write_json(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
}

// The compact JSON text of a record (or a list of records) by its write_json.
template <typename T>
std::string compact_json(const T& v) {
  JsonWriter w;
  write_json(w, v);
  return w.take();
}

}  // namespace qv
