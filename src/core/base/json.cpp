/*
 * Turns values into JSON text and reads JSON text back. Every string passes through
 * append_json_string, which repairs invalid UTF-8 and escapes quotes, backslashes and control
 * bytes, and every floating number passes through format_float for its shortest round-trip form.
 * JsonWriter keeps one Level per open container, so before_value can place commas and, in the
 * indented layout, line breaks. write_parsed replays a parsed nlohmann value through that same
 * writer, so to_compact and to_pretty follow its rules. parse_limited drives the nlohmann parser
 * with a callback that enforces the depth limit and, for the strict reader, catches repeated keys;
 * the typed accessors throw BadShape on any mismatch.
 */
#include "core/base/json.h"

#include <charconv>
#include <cmath>
#include <set>

#include "core/base/util.h"

namespace qv {

namespace {

// Length of a valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t utf8_seq_len(std::string_view s, size_t i) {
  // cont(k) checks that the byte k places after the lead exists and has the form 10xxxxxx, so a
  // sequence cut off at the end of the text gives 0.
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only encode ASCII in overlong form. Lone
  // continuation bytes 80–BF and leads F5–FF fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // F0 with a second byte below 90 is overlong, and F4 with 90 or more would pass U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// The shortest digits that read back to the same value, laid out as plain
// decimals while the decimal point stays within `max_int` digits left of the
// first digit and within `min_frac` zeros after the point, else as d.ddde-7 /
// 1e30 (no "+", no leading zeros in the exponent). Whole numbers get ".0".
template <typename F>
std::string format_float(F v, int max_int, int min_frac) {
  if (!std::isfinite(v)) return "null";
  std::string out;
  if (std::signbit(v)) out.push_back('-');
  // Zero is answered here directly, and the sign pushed above keeps -0.0 as "-0.0".
  if (v == 0) return out + "0.0";
  char buf[64];
  // to_chars without a precision gives the shortest digits that read back exactly, e.g. 12.5 as
  // "1.25e+01". The sign is stripped next because out already holds it.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  if (!sci.empty() && sci.front() == '-') sci.remove_prefix(1);
  const size_t e = sci.find('e');
  // digits is the significand without its point: "1.25e+01" gives "125" and exp10 1.
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  int exp10 = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const int n = static_cast<int>(digits.size());
  // 12.5 gives point 2, and 0.0001 ("1e-04") gives point -3.
  const int point = exp10 + 1;  // digits before the decimal point
  // Whole number within range: 100.0 is "1e+02", digits "1", point 3, so "1" + "00" + ".0" gives
  // "100.0".
  if (n <= point && point <= max_int) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
    out += ".0";
  } else if (0 < point && point <= max_int) {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point));
  } else if (min_frac < point && point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  // Invalid UTF-8 is repaired as everywhere else: one U+FFFD per maximal
  // invalid sequence, not one per byte.
  std::string repaired;
  // This first pass only looks for an invalid sequence, and ASCII bytes skip utf8_seq_len. On the
  // first failure the whole text is replaced once by utf8_lossy. repaired is declared outside the
  // loop because s keeps viewing it through the escaping loop below.
  for (size_t k = 0; k < s.size();) {
    const size_t n = static_cast<unsigned char>(s[k]) < 0x80 ? 1 : utf8_seq_len(s, k);
    if (n == 0) {
      repaired = utf8_lossy(s);
      s = repaired;
      break;
    }
    k += n;
  }
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes of 0x80 and up are copied as whole sequences and never escaped. A byte that starts no
    // valid sequence is written as U+FFFD and skipped alone.
    if (c >= 0x80) {
      size_t n = utf8_seq_len(s, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

std::string json_string(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

// Doubles stay plain up to 16 digits before the point and 4 zeros after it, floats up to 13 digits
// and 5 zeros; anything past that takes the exponent form.
std::string format_f64(double d) { return format_float(d, 16, -5); }
std::string format_f32(float f) { return format_float(f, 13, -6); }

void JsonWriter::newline_indent(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// Runs before every key, value and container start. Right after key() it only clears after_key_,
// so a member's value gets no comma. At top level it adds nothing. Otherwise it puts a comma
// before every entry but the first and, in pretty mode, a line break indented to the current
// depth.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  auto& lvl = stack_.back();
  if (!lvl.first) out_.push_back(',');
  lvl.first = false;
  if (pretty_) newline_indent(stack_.size());
}

JsonWriter& JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back({});
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // first is still true only when nothing was written inside, so an empty object stays "{}".
  // Otherwise the closing brace goes on its own line at the parent's depth.
  const bool empty = stack_.back().first;
  stack_.pop_back();
  if (pretty_ && !empty) newline_indent(stack_.size());
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({});
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  // Same rule as end_object: an empty array stays "[]".
  const bool empty = stack_.back().first;
  stack_.pop_back();
  if (pretty_ && !empty) newline_indent(stack_.size());
  out_.push_back(']');
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
  before_value();
  append_json_string(out_, s);
  return *this;
}

JsonWriter& JsonWriter::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(double d) {
  before_value();
  out_ += format_f64(d);
  return *this;
}

JsonWriter& JsonWriter::value_f32(float f) {
  before_value();
  out_ += format_f32(f);
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::int_value(int64_t n) {
  before_value();
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
  return *this;
}

JsonWriter& JsonWriter::uint_value(uint64_t n) {
  before_value();
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
  return *this;
}

JsonWriter& JsonWriter::value(const std::vector<std::string>& list) {
  begin_array();
  for (const auto& s : list) value(s);
  return end_array();
}

// before_value still adds the comma, but the spliced text itself is neither checked nor indented.
JsonWriter& JsonWriter::raw(std::string_view compact) {
  before_value();
  out_.append(compact);
  return *this;
}

namespace {
// Objects are replayed in ordered_json's insertion order, and integers stay exact through the
// signed or unsigned overload. Any other type, null included, is written as null.
void write_parsed(JsonWriter& w, const Json& j) {
  switch (j.type()) {
    case Json::value_t::object:
      w.begin_object();
      for (auto it = j.begin(); it != j.end(); ++it) {
        w.key(it.key());
        write_parsed(w, it.value());
      }
      w.end_object();
      break;
    case Json::value_t::array:
      w.begin_array();
      for (const auto& e : j) write_parsed(w, e);
      w.end_array();
      break;
    case Json::value_t::string: w.value(j.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: w.value(j.get<bool>()); break;
    case Json::value_t::number_integer: w.value(j.get<int64_t>()); break;
    case Json::value_t::number_unsigned: w.value(j.get<uint64_t>()); break;
    case Json::value_t::number_float: w.value(j.get<double>()); break;
    default: w.null(); break;
  }
}
}  // namespace

std::string to_compact(const Json& j) {
  JsonWriter w;
  write_parsed(w, j);
  return w.take();
}

std::string to_pretty(const Json& j) {
  JsonWriter w(true);
  write_parsed(w, j);
  return w.take();
}

namespace {

// Parses with the nesting limit; `strict` also refuses a key given twice in
// one object. Containers below the limit are dropped as they start, so a
// refused text never builds a deep value.
Result<Json> parse_limited(std::string_view text, bool strict) {
  // Used only in strict mode.
  std::vector<std::set<std::string>> seen;  // one set of keys per open object
  bool duplicate = false;
  bool too_deep = false;
  // The parser calls this for each event with its depth, and returning false drops that element.
  // Once too_deep is set, every later event is refused, so nothing more is built.
  Json::parser_callback_t cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
    switch (ev) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (depth >= kMaxJsonDepth) too_deep = true;
        if (too_deep) return false;
        if (strict && ev == Json::parse_event_t::object_start) seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        // Popping the closed object's set limits the comparison to one object: {"a":{"a":1}} is
        // accepted, while {"a":1,"a":2} is refused.
        if (strict && !too_deep && !seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (strict && !too_deep && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
          duplicate = true;
        break;
      default: break;
    }
    return !too_deep;
  };
  // Without exceptions, a syntax error yields a discarded value. too_deep is tested first because
  // the refused container also leaves the result discarded, and its message is more precise.
  Json j = Json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  if (too_deep) return fail("nested deeper than 512 levels");
  if (j.is_discarded()) return fail("not valid JSON");
  if (duplicate) return fail("a key given twice");
  return j;
}

}  // namespace

Result<Json> parse_json(std::string_view text) { return parse_limited(text, false); }

std::optional<Json> parse_strict(std::string_view text) {
  // The reader would skip a UTF-8 byte-order mark; our files never begin
  // with one, so a file that does is not ours as written.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  auto r = parse_limited(text, true);
  if (!r) return std::nullopt;
  return std::move(*r);
}

const Json& member(const Json& obj, const char* key) {
  // A non-object and a missing key throw the same BadShape, so callers cannot tell them apart.
  if (!obj.is_object()) throw BadShape{};
  auto it = obj.find(key);
  if (it == obj.end()) throw BadShape{};
  return *it;
}

std::string as_string(const Json& v) {
  if (!v.is_string()) throw BadShape{};
  return v.get<std::string>();
}

uint64_t as_u64(const Json& v) {
  // Only number_unsigned passes, so negative integers and every float, even 3.0, throw.
  if (!v.is_number_unsigned()) throw BadShape{};
  return v.get<uint64_t>();
}

int64_t as_i64(const Json& v) {
  // The parser stores non-negative integers as unsigned, so 5 arrives here unsigned. Such values
  // are accepted up to INT64_MAX, and 2^63 or more throws.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) throw BadShape{};
    return static_cast<int64_t>(u);
  }
  if (!v.is_number_integer()) throw BadShape{};
  return v.get<int64_t>();
}

bool as_bool(const Json& v) {
  if (!v.is_boolean()) throw BadShape{};
  return v.get<bool>();
}

std::string get_string(const Json& obj, const char* key) { return as_string(member(obj, key)); }
uint64_t get_u64(const Json& obj, const char* key) { return as_u64(member(obj, key)); }
int64_t get_i64(const Json& obj, const char* key) { return as_i64(member(obj, key)); }

const Json& get_array(const Json& obj, const char* key) {
  const Json& v = member(obj, key);
  if (!v.is_array()) throw BadShape{};
  return v;
}

}  // namespace qv
