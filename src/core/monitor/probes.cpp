/*
 * Runs the system tools behind the monitor's battery, listening-port, machine-label and uptime
 * figures, and parses their text. Each reader gets text through tool_output and hands it to a
 * parser that only looks at that text. A tool that fails, hangs or prints non-UTF-8 therefore
 * yields empty text, and the parsed figure keeps its default. split_unicode_whitespace is the
 * tokenizer all the parsers share. stop_process signals a process by running the kill tool.
 */
#include "core/monitor/probes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "core/monitor/proc_reader.h"
#include "core/monitor/sysinfo.h"
#include "core/base/process.h"
#include "core/base/settings.h"
#include "core/base/util.h"

namespace qv {

namespace {

// A hung tool is ended after this long; the probes then read nothing.
constexpr std::chrono::milliseconds kToolTimeout{10000};

// The standard output of a probe tool, or empty text when it could not be run,
// did not finish in time or printed something that is not UTF-8. Its standard
// error is dropped and its exit status not looked at.
std::string tool_output(const char* tool, const std::vector<std::string>& args) {
  RunResult r = run_process(tool, args, {kToolTimeout});
  if (!r.started || r.timed_out || !is_valid_utf8(r.out)) return {};
  return std::move(r.out);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An unsigned decimal number with an optional leading "+" and nothing else.
template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // A lone "+" or empty text is rejected, not read as zero.
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // The check after each digit keeps v far from 64-bit overflow. For uint16_t, "70000" stops
    // once v reaches 70000 > 65535.
    if (v > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(v);
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Float to unsigned 32-bit, rounding halves away from zero and saturating.
uint32_t round_to_u32(float f) {
  // Also catches NaN, since every comparison with NaN is false.
  if (!(f > 0)) return 0;
  float r = std::round(f);
  // This constant is 2^32. A rounded value at or above it does not fit in 32 bits, so the result
  // saturates.
  if (r >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(r);
}

}  // namespace

std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0, start = -1;
  while (i < n) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (space) {
      // at is the byte offset where the space begins, so the token ends just before it.
      if (start >= 0) out.push_back(s.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  // A token that runs to the end of s has no space after it, so it is flushed here.
  if (start >= 0) out.push_back(s.substr(static_cast<size_t>(start)));
  return out;
}

void write_json(JsonWriter& w, const BatteryInfo& b) {
  w.begin_object();
  w.key("percent").value_f32(b.percent);
  w.field("healthPercent", b.healthPercent);
  w.field("cycles", b.cycles);
  w.field("charging", b.charging);
  w.field("timeLeftMins", b.timeLeftMins);
  w.field("topDrain", b.topDrain);
  w.end_object();
}

void write_json(JsonWriter& w, const ListeningPort& p) {
  w.begin_object();
  w.field("port", p.port);
  w.field("process", p.process);
  w.field("pid", p.pid);
  w.field("address", p.address);
  w.end_object();
}

PowerText parse_pmset(std::string_view text) {
  PowerText t;
  std::string lower = to_lower_unicode(text);
  // "AC Power" is matched as written, while "charging" is matched case-insensitively. The
  // "discharging" test is needed because that word contains "charging".
  t.charging = (contains(text, "AC Power") || contains(lower, "charging")) && !contains(lower, "discharging");

  // Only the first "%" counts. The digits directly before it are the percent, so "87%;" gives 87.
  // With no digit before it, percent stays at 100.
  size_t pct = text.find('%');
  if (pct != std::string_view::npos) {
    size_t start = pct;
    while (start > 0 && is_ascii_digit(text[start - 1])) --start;
    if (start < pct) {
      std::string digits(text.substr(start, pct - start));
      t.percent = std::strtof(digits.c_str(), nullptr);
    }
  }

  // Any token of the form digits:digits is read as hours:minutes, so "3:45" gives 225. A later
  // such token overwrites an earlier one. Tokens like "87%;" are skipped.
  for (std::string_view piece : split_unicode_whitespace(text)) {
    if (piece.empty() || !is_ascii_digit(piece.front()) || !contains(piece, ":")) continue;
    size_t colon = piece.find(':');
    std::string_view h = piece.substr(0, colon), m = piece.substr(colon + 1);
    if (contains(m, ":")) continue;  // more than two parts
    auto hours = parse_unsigned<uint32_t>(h);
    auto mins = parse_unsigned<uint32_t>(m);
    if (!hours || !mins) continue;
    uint64_t total = static_cast<uint64_t>(*hours) * 60 + *mins;
    // Clamped because hours near UINT32_MAX times 60 exceed 32 bits.
    t.time_left_mins = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  }
  return t;
}

std::optional<uint32_t> parse_ioreg_u32(std::string_view text, std::string_view key) {
  // Only the first occurrence of key counts. The value is the number after the next "=" that
  // follows it.
  size_t k = text.find(key);
  if (k == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(k + key.size());
  size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(eq + 1);
  // Skip white space, Unicode included.
  const auto* p = reinterpret_cast<const uint8_t*>(rest.data());
  int32_t n = static_cast<int32_t>(rest.size());
  int32_t i = 0;
  while (i < n) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // An ill-formed byte or any non-space code point ends the skip. i is reset so that code point
    // is not consumed.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      i = at;
      break;
    }
  }
  rest.remove_prefix(static_cast<size_t>(i));
  size_t end = 0;
  while (end < rest.size() && is_ascii_digit(rest[end])) ++end;
  if (end == 0) return std::nullopt;
  return parse_unsigned<uint32_t>(rest.substr(0, end));
}

BatteryInfo battery_from_texts(std::string_view pmset_text, std::string_view ioreg_text, std::string topDrain) {
  BatteryInfo b;
  PowerText p = parse_pmset(pmset_text);
  b.percent = p.percent;
  b.charging = p.charging;
  b.timeLeftMins = p.time_left_mins;
  b.cycles = parse_ioreg_u32(ioreg_text, "\"CycleCount\"");
  auto design = parse_ioreg_u32(ioreg_text, "\"DesignCapacity\"");
  auto maximum = parse_ioreg_u32(ioreg_text, "\"AppleRawMaxCapacity\"");
  // The quotes keep "MaxCapacity" from matching inside "AppleRawMaxCapacity". The plain key is
  // only tried when the raw one is absent.
  if (!maximum) maximum = parse_ioreg_u32(ioreg_text, "\"MaxCapacity\"");
  // Health is maximum over design as a rounded percent, so 4500 over 5000 gives 90. A zero or
  // missing capacity leaves healthPercent empty.
  if (design && maximum && *design != 0)
    b.healthPercent = round_to_u32(static_cast<float>(*maximum) / static_cast<float>(*design) * 100.0f);
  b.topDrain = std::move(topDrain);
  return b;
}

void sort_ports_by_number(std::vector<ListeningPort>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ListeningPort& a, const ListeningPort& b) { return a.port < b.port; });
  if (rows.size() > 40) rows.resize(40);
}

std::vector<ListeningPort> parse_lsof_listen(std::string_view text) {
  std::vector<ListeningPort> rows;
  bool header = true;
  // Lines are split on "\n" and lose a trailing "\r". The first line is the column header and is
  // skipped.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (header) {
      header = false;
      continue;
    }
    auto f = split_unicode_whitespace(line);
    if (f.size() < 9) continue;
    std::string_view name = f[8];
    ListeningPort row;
    row.process = std::string(f[0]);
    // An unreadable pid becomes 0 rather than dropping the row.
    row.pid = parse_unsigned<uint32_t>(f[1]).value_or(0);
    if (name.starts_with("*:") || name.starts_with("0.0.0.0:")) row.address = "all";
    else if (contains(name, "127.0.0.1") || contains(name, "[::1]")) row.address = "local";
    else row.address = "all";
    // The port follows the last colon, so "[::1]:631" gives 631. A non-numeric port such as "*:*"
    // drops the row.
    size_t colon = name.rfind(':');
    std::string_view port_text = colon == std::string_view::npos ? name : name.substr(colon + 1);
    auto port = parse_unsigned<uint16_t>(port_text);
    if (!port) continue;
    row.port = *port;
    // The same pid listening on the same port twice, for example over IPv4 and IPv6, is kept once,
    // and the first row wins.
    bool seen = std::any_of(rows.begin(), rows.end(),
                            [&](const ListeningPort& r) { return r.port == row.port && r.pid == row.pid; });
    if (!seen) rows.push_back(std::move(row));
  }
  sort_ports_by_number(rows);
  return rows;
}

std::string machine_label_from(std::string_view version_text, std::string_view brand, uint64_t cpu_cores,
                               uint64_t memory_total) {
  std::string version = trim_unicode(version_text);
  std::string chip;
  // For Apple silicon, the chip is the first brand word starting with "M", so "Apple M2 Pro" gives
  // "M2". Other brands fall back to the core count, so 8 cores give "8c".
  if (contains(brand, "Apple M")) {
    chip = "Apple";
    for (std::string_view word : split_unicode_whitespace(brand)) {
      if (word.front() == 'M') {
        chip = std::string(word);
        break;
      }
    }
  } else {
    chip = fmt::format("{}c", cpu_cores);
  }
  // Memory is converted to GiB, at least 1, and rounded by %.0f. 17179869184 bytes gives "16", so
  // the label reads "M2 16 GB macOS " followed by the trimmed version text.
  double gib = std::max(1.0, static_cast<double>(memory_total) / 1073741824.0);
  char mem[64];
  std::snprintf(mem, sizeof mem, "%.0f", gib);
  return fmt::format("{} {} GB macOS {}", chip, mem, version);
}

uint64_t uptime_from(int64_t now, int64_t boot_time) {
  // Subtracting in double avoids int64 overflow. A zero, negative or NaN difference gives 0.
  double d = static_cast<double>(now) - static_cast<double>(boot_time);
  if (!(d > 0)) return 0;
  // This constant is 2^64. At or above it the conversion would not fit, so the result saturates.
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

BatteryInfo read_battery(std::string topDrain) {
  std::string pm = tool_output("pmset", {"-g", "batt"});
  std::string io = tool_output("ioreg", {"-rn", "AppleSmartBattery"});
  return battery_from_texts(pm, io, std::move(topDrain));
}

std::vector<ListeningPort> list_listening_ports() {
  return parse_lsof_listen(tool_output("lsof", {"-nP", "-iTCP", "-sTCP:LISTEN"}));
}

std::string machine_label(uint64_t cpu_cores, uint64_t memory_total) {
  std::string version = tool_output("sw_vers", {"-productVersion"});
  std::string brand = tool_output("sysctl", {"-n", "machdep.cpu.brand_string"});
  return machine_label_from(version, brand, cpu_cores, memory_total);
}

uint64_t read_uptime() {
  int64_t now = now_unix();
  int64_t boot = read_boot_time(settings().proc_root).value_or(0);
  return uptime_from(now, boot);
}

Result<void> stop_process(uint32_t pid) {
  // kill reads a number above the signed 32-bit range as a negative one, and
  // -1 means every process we may signal: refuse those along with init and
  // ourselves.
  if (pid == 0 || pid == 1 || pid > 2147483647u || pid == static_cast<uint32_t>(::getpid()))
    return fail("Refusing to stop this process");
  // KILL is sent only when the TERM run does not report success. A kill tool that cannot be
  // started fails at once with its spawn error.
  const std::string id = std::to_string(pid);
  for (const char* sig : {"-TERM", "-KILL"}) {
    RunResult r = run_process("kill", {sig, id}, {kToolTimeout});
    if (!r.started) return fail(r.spawn_error);
    if (r.success()) return {};
  }
  return fail(fmt::format("Could not stop PID {}", pid));
}

}  // namespace qv
