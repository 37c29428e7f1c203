#pragma once
// One snapshot of the machine for the Monitor view, with the two short
// histories kept in MonitorHist.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/monitor/probes.h"
#include "core/monitor/sysinfo.h"
#include "core/monitor/monitor_hist.h"

namespace qv {

struct ProcessRow {
  std::string name;
  uint32_t pid = 0;
  float cpu = 0;
  uint64_t mem = 0;
  float powerEst = 0;
};
void write_json(JsonWriter& w, const ProcessRow& r);

struct MonitorSample {
  uint32_t healthScore = 0;
  std::string healthLabel;
  std::string machine;
  uint64_t uptimeSecs = 0;
  float cpuPercent = 0;
  uint64_t cpuCores = 0;
  std::vector<float> cpuHistory;
  float gpuPercent = 0;
  uint32_t gpuCores = 0;
  uint64_t memoryUsed = 0;
  uint64_t memoryTotal = 0;
  float memoryPressure = 0;
  uint64_t swapUsed = 0;
  BatteryInfo battery;
  uint64_t diskTotal = 0;
  uint64_t diskAvailable = 0;
  float diskUsedPct = 0;
  uint64_t netDownBps = 0;
  uint64_t netUpBps = 0;
  std::vector<uint64_t> netHistoryDown;
  uint32_t fanRpm = 0;
  std::string fanLabel;
  std::vector<ProcessRow> processes;
  std::vector<ListeningPort> ports;
};
void write_json(JsonWriter& w, const MonitorSample& s);

// The previous network reading, shared by every sample of the run.
struct NetTotals {
  uint64_t received = 0;
  uint64_t sent = 0;
  uint64_t taken_ns = 0;  // monotonic
};

struct NetRates {
  uint64_t down = 0;
  uint64_t up = 0;
};
// Rates since `stored` (nothing: the first sample), and stores the new totals.
NetRates next_net_rates(std::optional<NetTotals>& stored, uint64_t received, uint64_t sent, uint64_t now_ns);

// Appends to a history and keeps its newest `limit` entries.
template <typename T>
void push_capped(std::vector<T>& h, T v, size_t limit = MonitorHist::kLimit) {
  h.push_back(v);
  if (h.size() > limit) h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(h.size() - limit));
}

ProcessRow next_process_row(const ProcUsage& p);
// Busiest first; equal cpu keeps the enumeration order. Keeps 40.
void sort_processes_by_cpu(std::vector<ProcessRow>& rows);

struct Health {
  uint32_t score = 0;
  const char* label = "";
};
Health health_score(float cpuPercent, float memoryPressure, float diskUsedPct, float batteryPercent, bool charging);

// (total - available) / total * 100 in 32-bit floats; 0 when total is 0.
float used_percent(uint64_t total, uint64_t available);

MonitorSample get_monitor(MonitorHist& hist);

}  // namespace qv
