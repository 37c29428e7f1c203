/*
 * Parses the text of /proc/stat, /proc/meminfo, /proc/PID/stat and /proc/net/dev into plain
 * figures, turns two readings taken some time apart into processor and per-process usage over that
 * interval, and reads the size of the root volume. The parsers share one blank-splitting
 * tokenizer, one strict decimal converter and one line iterator, and their sums and products
 * saturate through sat_add and sat_mul. measure_interval walks both readings' process lists side
 * by side, so each list must be sorted by pid, ascending.
 */
#include "core/monitor/sysinfo.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>

#include "core/base/util.h"

namespace qv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Splits on ASCII blanks; kernel files use nothing else.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // Runs of blanks yield no empty fields: "a  b" gives two fields and an all-blank line gives
    // none.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<uint64_t> to_u64(std::string_view s) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Rejects an empty text, a sign, any trailing character and values above 2^64-1, so "12kB" gives
  // nothing.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Calls f for each line of text (without its "\n").
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    f(line);
    // A last line without "\n" is still passed to f; a text ending in "\n" stops without an extra
    // empty call.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

ProcStat parse_proc_stat(std::string_view text) {
  ProcStat st;
  for_each_line(text, [&](std::string_view line) {
    auto f = fields_of(line);
    if (f.empty()) return;
    if (f[0] == "cpu") {
      // user nice system idle iowait irq softirq steal (guest time is inside user)
      uint64_t v[8] = {};
      // Missing or unparsable columns count as 0, so a line with fewer than eight numbers still
      // gives a total.
      for (size_t i = 0; i < 8 && i + 1 < f.size(); ++i) v[i] = to_u64(f[i + 1]).value_or(0);
      uint64_t total = 0;
      for (uint64_t x : v) total = sat_add(total, x);
      // Idle and iowait are the not-busy part: a total of 1000 with idle 700 and iowait 50 gives
      // busy 250.
      uint64_t idle = sat_add(v[3], v[4]);
      st.cpu.total = total;
      st.cpu.busy = total >= idle ? total - idle : 0;
      // Needs at least four numbers after "cpu", up to idle.
      st.have_cpu = f.size() >= 5;
    } else if (f[0].size() > 3 && f[0].substr(0, 3) == "cpu" &&
               std::all_of(f[0].begin() + 3, f[0].end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // Each "cpuN" line counts one processor; "cpu" alone fails the size > 3 test and "cpux" the
      // digit test.
      ++st.cpu_count;
    } else if (f[0] == "btime" && f.size() >= 2) {
      // A btime beyond the int64 range is dropped and boot_time stays empty.
      if (auto b = to_u64(f[1]); b && *b <= static_cast<uint64_t>(INT64_MAX)) st.boot_time = static_cast<int64_t>(*b);
    }
  });
  return st;
}

MemInfo parse_meminfo(std::string_view text) {
  MemInfo m;
  std::optional<uint64_t> available, mem_free;
  for_each_line(text, [&](std::string_view line) {
    auto f = fields_of(line);
    if (f.size() < 2) return;
    auto v = to_u64(f[1]);
    if (!v) return;
    // Values are in kB unless the line names no unit.
    uint64_t bytes = (f.size() >= 3 && f[2] == "kB") ? sat_mul(*v, 1024) : *v;
    if (f[0] == "MemTotal:") m.total = bytes;
    else if (f[0] == "MemAvailable:") available = bytes;
    else if (f[0] == "MemFree:") mem_free = bytes;
    else if (f[0] == "SwapTotal:") m.swap_total = bytes;
    else if (f[0] == "SwapFree:") m.swap_free = bytes;
  });
  // Without a MemAvailable line MemFree is used; 0 when neither appears.
  m.available = available ? *available : mem_free.value_or(0);
  return m;
}

bool parse_pid_stat(std::string_view text, ProcEntry& out) {
  size_t open = text.find('(');
  // The name may itself hold spaces or parentheses, so it runs from the first "(" to the last ")".
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
  auto head = fields_of(text.substr(0, open));
  // Exactly one field, the pid, must come before the name.
  if (head.size() != 1) return false;
  auto pid = to_u64(head[0]);
  if (!pid || *pid > UINT32_MAX) return false;
  out.pid = static_cast<uint32_t>(*pid);
  out.name.assign(text.substr(open + 1, close - open - 1));
  // Fields after the name, counted from field 3 (state).
  auto f = fields_of(text.substr(close + 1));
  // f[0] is field 3, so f[11] and f[12] are fields 14 and 15 (utime, stime) and f[21] is field 24
  // (rss); 22 fields are needed to reach it.
  if (f.size() < 22) return false;
  uint64_t utime = to_u64(f[11]).value_or(0), stime = to_u64(f[12]).value_or(0);
  out.ticks = sat_add(utime, stime);
  out.rss_pages = to_u64(f[21]).value_or(0);
  return true;
}

NetCounters parse_net_dev(std::string_view text) {
  NetCounters n;
  for_each_line(text, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;  // the two header lines
    auto f = fields_of(line.substr(colon + 1));
    // After the colon, f[0] is the received byte count and f[8] the transmitted byte count; a line
    // too short to hold both is skipped.
    if (f.size() < 9) return;
    n.received = sat_add(n.received, to_u64(f[0]).value_or(0));
    n.sent = sat_add(n.sent, to_u64(f[8]).value_or(0));
  });
  return n;
}

SystemReading measure_interval(const ProcReading& before, const ProcReading& after, long ticks_per_sec,
                               long page_size) {
  SystemReading s;
  // The processor percent stays 0 unless both readings have a cpu line and the total grew, for
  // example when the same reading is passed twice.
  if (before.stat.have_cpu && after.stat.have_cpu && after.stat.cpu.total > before.stat.cpu.total) {
    uint64_t dt = after.stat.cpu.total - before.stat.cpu.total;
    uint64_t db = after.stat.cpu.busy >= before.stat.cpu.busy ? after.stat.cpu.busy - before.stat.cpu.busy : 0;
    // 100 busy ticks out of 400 gives 25; the result is clamped at 100.
    s.cpu_percent = std::min(100.0f, static_cast<float>(static_cast<double>(db) / static_cast<double>(dt) * 100.0));
  }
  s.cpu_cores = after.stat.cpu_count;
  s.memory_total = after.mem.total;
  // Both differences clamp at 0 when the free figure exceeds the total.
  s.memory_used = after.mem.total >= after.mem.available ? after.mem.total - after.mem.available : 0;
  s.swap_used = after.mem.swap_total >= after.mem.swap_free ? after.mem.swap_total - after.mem.swap_free : 0;

  double elapsed = after.taken_ns > before.taken_ns
                       ? static_cast<double>(after.taken_ns - before.taken_ns) / 1e9
                       : 0.0;
  // Non-positive system values fall back to 100 ticks per second and 4096-byte pages.
  double tick_secs = ticks_per_sec > 0 ? 1.0 / static_cast<double>(ticks_per_sec) : 0.01;
  uint64_t page = page_size > 0 ? static_cast<uint64_t>(page_size) : 4096;
  s.processes.reserve(after.processes.size());
  size_t j = 0;  // both lists are sorted by pid
  for (const ProcEntry& p : after.processes) {
    while (j < before.processes.size() && before.processes[j].pid < p.pid) ++j;
    ProcUsage u;
    u.name = utf8_lossy(p.name);
    u.pid = p.pid;
    u.mem = sat_mul(p.rss_pages, page);
    if (elapsed > 0 && j < before.processes.size() && before.processes[j].pid == p.pid &&
        p.ticks >= before.processes[j].ticks) {
      double busy = static_cast<double>(p.ticks - before.processes[j].ticks) * tick_secs;
      // Percent of one processor, so it can pass 100: 150 ticks at 100 per second over 1 s gives
      // 150.
      u.cpu = static_cast<float>(busy / elapsed * 100.0);
    }
    s.processes.push_back(std::move(u));
  }
  return s;
}

std::optional<VolumeFigures> startup_volume() {
  struct statvfs v{};
  if (::statvfs("/", &v) != 0) return std::nullopt;
  // f_frsize is the unit of the block counts; f_bsize is used only when it is 0.
  uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
  return VolumeFigures{sat_mul(v.f_blocks, unit), sat_mul(v.f_bavail, unit)};
}

}  // namespace qv
