/*
 * Builds one monitor sample. It reads the proc tree twice, 200 ms apart, for processor, memory and
 * per-process usage. It then adds disk, network rates, battery, ports, machine label, uptime and a
 * health score, and appends the processor and download figures to the capped histories in
 * MonitorHist. get_monitor holds both history locks for the whole sample, so concurrent calls run
 * one after another. The network totals used for the rates live in one process-wide slot whose
 * lock is taken inside the history locks.
 */
#include "core/monitor/sampler.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "core/monitor/proc_reader.h"
#include "core/base/settings.h"
#include "core/base/util.h"

namespace qv {

namespace {

// Holds the last network counters and their time, shared by every MonitorHist. It is empty until
// the first sample, which therefore reports zero rates.
Locked<std::optional<NetTotals>>& net_totals() {
  static Locked<std::optional<NetTotals>> totals;
  return totals;
}

// Sleeps the whole time even when a signal cuts the sleep short.
void pause_ns(long ns) {
  // nanosleep writes the time still left into left, so each retry after EINTR sleeps only the
  // remainder.
  timespec left{ns / 1000000000L, ns % 1000000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

uint64_t rate(uint64_t now, uint64_t before, double elapsed) {
  // A counter that went down gives 0 rather than wrapping.
  if (now <= before) return 0;
  double r = static_cast<double>(now - before) / elapsed;
  if (r >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(r);
}

// The system reading of one sample: before the pause and after it.
SystemReading sample_system() {
  const std::string& root = settings().proc_root;
  ProcReading before = read_proc(root);
  // Both readings use the same root. The clock-tick and page sizes are passed so the change
  // between them can be turned into usage figures.
  pause_ns(200000000L);
  ProcReading after = read_proc(root);
  return measure_interval(before, after, ::sysconf(_SC_CLK_TCK), ::sysconf(_SC_PAGESIZE));
}

}  // namespace

void write_json(JsonWriter& w, const ProcessRow& r) {
  w.begin_object();
  w.field("name", r.name);
  w.field("pid", r.pid);
  w.key("cpu").value_f32(r.cpu);
  w.field("mem", r.mem);
  w.key("powerEst").value_f32(r.powerEst);
  w.end_object();
}

void write_json(JsonWriter& w, const MonitorSample& s) {
  w.begin_object();
  w.field("healthScore", s.healthScore);
  w.field("healthLabel", s.healthLabel);
  w.field("machine", s.machine);
  w.field("uptimeSecs", s.uptimeSecs);
  w.key("cpuPercent").value_f32(s.cpuPercent);
  w.field("cpuCores", s.cpuCores);
  w.key("cpuHistory").begin_array();
  for (float f : s.cpuHistory) w.value_f32(f);
  w.end_array();
  w.key("gpuPercent").value_f32(s.gpuPercent);
  w.field("gpuCores", s.gpuCores);
  w.field("memoryUsed", s.memoryUsed);
  w.field("memoryTotal", s.memoryTotal);
  w.key("memoryPressure").value_f32(s.memoryPressure);
  w.field("swapUsed", s.swapUsed);
  w.key("battery");
  write_json(w, s.battery);
  w.field("diskTotal", s.diskTotal);
  w.field("diskAvailable", s.diskAvailable);
  w.key("diskUsedPct").value_f32(s.diskUsedPct);
  w.field("netDownBps", s.netDownBps);
  w.field("netUpBps", s.netUpBps);
  w.key("netHistoryDown").begin_array();
  for (uint64_t v : s.netHistoryDown) w.value(v);
  w.end_array();
  w.field("fanRpm", s.fanRpm);
  w.field("fanLabel", s.fanLabel);
  w.key("processes");
  write_json(w, s.processes);
  w.key("ports");
  write_json(w, s.ports);
  w.end_object();
}

NetRates next_net_rates(std::optional<NetTotals>& stored, uint64_t received, uint64_t sent, uint64_t now_ns) {
  NetRates r;
  if (stored) {
    // Elapsed time is at least 0.2 s, and exactly 0.2 s if the clock went backwards. So 5,000,000
    // bytes in 0.05 s counts as 25,000,000 B/s, not 100,000,000.
    double elapsed = now_ns < stored->taken_ns
                         ? 0.2
                         : std::max(static_cast<double>(now_ns - stored->taken_ns) / 1e9, 0.2);
    r.down = rate(received, stored->received, elapsed);
    r.up = rate(sent, stored->sent, elapsed);
  }
  // The current totals are stored on every call, including the first one, which reports no rate.
  stored = NetTotals{received, sent, now_ns};
  return r;
}

ProcessRow next_process_row(const ProcUsage& p) {
  ProcessRow r;
  r.name = p.name;
  r.pid = p.pid;
  r.cpu = p.cpu;
  r.mem = p.mem;
  // The estimate is linear in cpu, with 100 % counting as 8, so 50 % gives 4.
  r.powerEst = p.cpu / 100.0f * 8.0f;
  return r;
}

void sort_processes_by_cpu(std::vector<ProcessRow>& rows) {
  // Sorts highest cpu first, keeping ties in input order, then keeps the top 40.
  std::stable_sort(rows.begin(), rows.end(), [](const ProcessRow& a, const ProcessRow& b) { return a.cpu > b.cpu; });
  if (rows.size() > 40) rows.resize(40);
}

float used_percent(uint64_t total, uint64_t available) {
  if (total == 0) return 0;
  // Available space above the total is treated as nothing used.
  uint64_t used = total >= available ? total - available : 0;
  return static_cast<float>(used) / static_cast<float>(total) * 100.0f;
}

Health health_score(float cpuPercent, float memoryPressure, float diskUsedPct, float batteryPercent, bool charging) {
  // Worked example: cpu 60 % costs 15, memory 70 % costs 10 and disk 85 % costs 10, giving 65
  // (Fair). A battery under 20 % that is not charging costs 10 more, giving 55, still Fair.
  float cpu_penalty = std::min(cpuPercent * 0.25f, 25.0f);
  float mem_penalty = std::min(std::max(memoryPressure - 50.0f, 0.0f) * 0.5f, 25.0f);
  float disk_penalty = std::min(std::max(diskUsedPct - 70.0f, 0.0f) / 1.5f, 20.0f);
  float score = 100.0f - cpu_penalty - mem_penalty - disk_penalty;
  if (batteryPercent < 20.0f && !charging) score -= 10.0f;
  // NaN input gives the lowest score rather than an undefined conversion.
  if (!(score >= 1.0f)) score = 1.0f;
  if (score > 100.0f) score = 100.0f;
  Health h;
  h.score = static_cast<uint32_t>(std::round(score));
  h.label = h.score >= 80 ? "Good" : h.score >= 55 ? "Fair" : "Stressed";
  return h;
}

MonitorSample get_monitor(MonitorHist& hist) {
  MonitorSample s;
  {
    // Locks are taken in MonitorHist's declared order and held through the pause and the tool
    // runs, so concurrent samples are serialized.
    Held cpu_history(hist.cpu);
    Held down_history(hist.download);

    SystemReading sys = sample_system();
    s.cpuPercent = sys.cpu_percent;
    push_capped(*cpu_history, s.cpuPercent);

    s.cpuCores = sys.cpu_cores;
    s.memoryTotal = sys.memory_total;
    s.memoryUsed = sys.memory_used;
    // Memory pressure is the used share of total memory. A zero total gives 0.
    s.memoryPressure =
        s.memoryTotal == 0 ? 0.0f : static_cast<float>(s.memoryUsed) / static_cast<float>(s.memoryTotal) * 100.0f;
    s.swapUsed = sys.swap_used;

    // Without a startup volume the disk figures keep their zero defaults.
    if (auto vol = startup_volume()) {
      s.diskTotal = vol->total;
      s.diskAvailable = vol->available;
      s.diskUsedPct = used_percent(vol->total, vol->available);
    }

    NetCounters net = read_net_counters(settings().proc_root);
    uint64_t now = monotonic_ns();
    {
      // The totals lock is taken inside the history locks, always in this order.
      Held totals(net_totals());
      NetRates r = next_net_rates(*totals, net.received, net.sent, now);
      s.netDownBps = r.down;
      s.netUpBps = r.up;
    }
    push_capped(*down_history, s.netDownBps);

    s.processes.reserve(sys.processes.size());
    for (const ProcUsage& p : sys.processes) s.processes.push_back(next_process_row(p));
    sort_processes_by_cpu(s.processes);
    // The busiest process is reported as the battery's top drain. With no processes, an em dash is
    // shown instead.
    std::string top = s.processes.empty() ? std::string("\u2014") : s.processes.front().name;

    s.battery = read_battery(std::move(top));
    s.ports = list_listening_ports();
    s.machine = machine_label(s.cpuCores, s.memoryTotal);
    s.uptimeSecs = read_uptime();

    Health h = health_score(s.cpuPercent, s.memoryPressure, s.diskUsedPct, s.battery.percent, s.battery.charging);
    s.healthScore = h.score;
    s.healthLabel = h.label;

    // The copies are taken while still locked, so they include this sample's values.
    s.cpuHistory = *cpu_history;
    s.netHistoryDown = *down_history;
  }
  // GPU and fan figures are fixed values, not measured.
  s.gpuPercent = 0.0f;
  s.gpuCores = 0;
  s.fanRpm = 0;
  s.fanLabel = "Off \u00b7 managed by macOS";
  return s;
}

}  // namespace qv
