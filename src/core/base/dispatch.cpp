/*
 * Reads a command's typed arguments from its JSON payload, and keeps the table of command handlers
 * by name. Each Args getter goes through find to locate the key, then checks the value's type and
 * range. Every failure is thrown as an ArgError whose message names the key and the command, so a
 * getter either returns a checked value or does not return at all. Optional getters treat a
 * missing key and a null value alike as absent.
 */
#include "core/base/dispatch.h"

#include <algorithm>

#include <fmt/format.h>

namespace qv {

namespace {

// How the reader names a value it did not expect.
std::string describe(const Json& v) {
  // Example: the string abc is described as "string" followed by its json_string form, and an
  // array as "sequence".
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", format_f64(v.get<double>()));
    case Json::value_t::string: return fmt::format("string {}", json_string(v.get_ref<const std::string&>()));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

void Args::fail(const char* key, const std::string& reason) {
  // Always throws, and wrong_type and the getters rely on it never returning.
  throw ArgError{fmt::format("invalid args `{}` for command `{}`: {}", key, cmd_, reason)};
}

void Args::wrong_type(const char* key, const Json& v, const char* expected) {
  fail(key, fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

const Json* Args::find(const char* key, bool required) {
  // A bytes payload has no keys, so every lookup fails, optional ones included.
  if (bytes_) {
    fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                          cmd_, key));
  }
  if (payload_ == nullptr || !payload_->is_object()) {
    if (required) fail(key, fmt::format("command {} missing required key {}", cmd_, key));
    return nullptr;
  }
  auto it = payload_->find(key);
  if (it == payload_->end()) {
    if (required) fail(key, fmt::format("command {} missing required key {}", cmd_, key));
    return nullptr;
  }
  // A null counts as absent only for an optional key. For a required key it is returned, and the
  // type check then reports it as null.
  if (it->is_null() && !required) return nullptr;
  return &*it;
}

std::string Args::text(const char* key) {
  const Json* v = find(key, true);
  if (!v->is_string()) wrong_type(key, *v, "a string");
  return v->get<std::string>();
}

std::optional<std::string> Args::opt_text(const char* key) {
  const Json* v = find(key, false);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrong_type(key, *v, "a string");
  return v->get<std::string>();
}

bool Args::boolean(const char* key) {
  const Json* v = find(key, true);
  if (!v->is_boolean()) wrong_type(key, *v, "a boolean");
  return v->get<bool>();
}

std::optional<bool> Args::opt_boolean(const char* key) {
  const Json* v = find(key, false);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrong_type(key, *v, "a boolean");
  return v->get<bool>();
}

uint64_t Args::read_unsigned(const char* key, const Json& v, uint64_t max, const char* expected) {
  // Example: for u32, 4294967296 fails as an invalid value "expected u32", -5 fails as an invalid
  // value, and a float or a string fails as a wrong type.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > max) fail(key, fmt::format("invalid value: integer `{}`, expected {}", n, expected));
    return n;
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n == 0) return 0;  // "-0": the reader keeps its sign as a signed integer
    fail(key, fmt::format("invalid value: integer `{}`, expected {}", n, expected));
  }
  // wrong_type throws, so no value is returned on this path.
  wrong_type(key, v, expected);
}

uint32_t Args::u32(const char* key) {
  const Json* v = find(key, true);
  // The cast cannot cut the value, since read_unsigned has refused anything above UINT32_MAX.
  return static_cast<uint32_t>(read_unsigned(key, *v, UINT32_MAX, "u32"));
}

uint64_t Args::u64(const char* key) {
  const Json* v = find(key, true);
  return read_unsigned(key, *v, UINT64_MAX, "u64");
}

std::optional<uint64_t> Args::opt_u64(const char* key) {
  const Json* v = find(key, false);
  if (!v) return std::nullopt;
  return read_unsigned(key, *v, UINT64_MAX, "u64");
}

std::optional<uint64_t> Args::opt_usize(const char* key) {
  const Json* v = find(key, false);
  if (!v) return std::nullopt;
  // Makes the same check as opt_u64, and only the type named in error messages differs.
  return read_unsigned(key, *v, UINT64_MAX, "usize");
}

std::vector<std::string> Args::text_list(const char* key) {
  const Json* v = find(key, true);
  if (!v->is_array()) wrong_type(key, *v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    // A wrong element is reported under the list's key, with the element's own value described.
    if (!e.is_string()) wrong_type(key, e, "a string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::vector<const Json*> Args::opt_list(const char* key) {
  const Json* v = find(key, false);
  if (!v) return {};
  if (!v->is_array()) wrong_type(key, *v, "a sequence");
  std::vector<const Json*> out;
  out.reserve(v->size());
  // The pointers point into the payload rather than at copies, so they are usable only while that
  // Json lives.
  for (const auto& e : *v) out.push_back(&e);
  return out;
}

// Adding a name again replaces its handler.
void CommandTable::add(std::string name, Handler h) { map_[std::move(name)] = std::move(h); }

const Handler* CommandTable::find(std::string_view name) const {
  auto it = map_.find(std::string(name));
  return it == map_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : map_) out.push_back(k);
  // Sorted so that the order does not depend on how map_ keeps its keys.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qv
