#pragma once
// The command table mechanism: a command is a name and a handler that reads
// its arguments from the page's JSON object, in the table's order, and
// answers a compact JSON value or an error text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/events.h"
#include "core/base/json.h"
#include "core/base/result.h"

namespace qv {

struct AppScan;      // core/model/app_scan.h
struct MonitorHist;  // core/monitor/monitor_hist.h

// What a command answers, and what a host passes back to its caller: a
// compact JSON value (ok), or an error text.
struct Outcome {
  bool ok = true;
  std::string text;

  static Outcome value(std::string json) { return {true, std::move(json)}; }
  static Outcome null() { return {true, "null"}; }
  static Outcome error(std::string msg) { return {false, std::move(msg)}; }
};

// Thrown by Args when an argument cannot be obtained; carries the full text.
struct ArgError {
  std::string message;
};

// Reads the arguments of one call. Required readers throw ArgError for a
// missing key, null, a payload that is no object or a value of another type;
// optional ones answer nothing for a missing key, null or a non-object payload.
class Args {
 public:
  Args(std::string_view command, const Json* payload) : cmd_(command), payload_(payload) {}
  // A call that carried raw bytes instead of JSON.
  static Args bytes_payload(std::string_view command) {
    Args a(command, nullptr);
    a.bytes_ = true;
    return a;
  }

  std::string text(const char* key);
  std::optional<std::string> opt_text(const char* key);
  bool boolean(const char* key);
  std::optional<bool> opt_boolean(const char* key);
  uint32_t u32(const char* key);
  uint64_t u64(const char* key);
  std::optional<uint64_t> opt_u64(const char* key);
  // "number (unsigned)": a machine-word unsigned integer.
  uint64_t usize(const char* key) { return u64(key); }
  std::optional<uint64_t> opt_usize(const char* key);
  std::vector<std::string> text_list(const char* key);
  // The elements of an optional list (none for a missing key or null), each
  // to be read by an Args of its own.
  std::vector<const Json*> opt_list(const char* key);

 private:
  const Json* find(const char* key, bool required);
  [[noreturn]] void fail(const char* key, const std::string& reason);
  [[noreturn]] void wrong_type(const char* key, const Json& v, const char* expected);
  uint64_t read_unsigned(const char* key, const Json& v, uint64_t max, const char* expected);

  std::string cmd_;
  const Json* payload_;
  bool bytes_ = false;
};

// What a handler receives besides its arguments.
struct CommandContext {
  std::shared_ptr<AppScan> scan;
  MonitorHist* monitor = nullptr;
  std::shared_ptr<EventSink> events;
};

using Handler = std::function<Outcome(CommandContext&, Args&)>;

class CommandTable {
 public:
  void add(std::string name, Handler h);
  const Handler* find(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted

 private:
  std::unordered_map<std::string, Handler> map_;
};

// The answers of handlers, written one way: a record (or a list of them) as
// compact JSON by its write_json overload, an optional one as null when there
// is none, and a Result as its value so (a Result<void>: null) or its error
// text.
template <typename T>
Outcome json_outcome(const T& v) {
  return Outcome::value(compact_json(v));
}
template <typename T>
Outcome json_outcome(const std::optional<T>& v) {
  return v ? json_outcome(*v) : Outcome::null();
}
template <typename T>
Outcome to_outcome(const Result<T>& r) {
  return r ? json_outcome(r.value()) : Outcome::error(r.error());
}
inline Outcome to_outcome(const Result<void>& r) { return r ? Outcome::null() : Outcome::error(r.error()); }

}  // namespace qv
