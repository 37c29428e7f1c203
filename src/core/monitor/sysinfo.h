#pragma once
// The system-information figures: processes, processor load, memory, swap,
// network counters and the boot time as the /proc files state them, and the
// startup volume from statvfs. The readers of the /proc tree itself are in
// proc_reader.h.
//
// The text parsers are plain functions of the file contents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Aggregate processor time from the "cpu" line of /proc/stat, in ticks.
struct CpuTimes {
  uint64_t busy = 0;
  uint64_t total = 0;
};

struct ProcStat {
  bool have_cpu = false;
  CpuTimes cpu;
  size_t cpu_count = 0;  // the "cpuN" lines
  std::optional<int64_t> boot_time;  // "btime"
};
ProcStat parse_proc_stat(std::string_view text);

struct MemInfo {
  uint64_t total = 0;
  uint64_t available = 0;
  uint64_t swap_total = 0;
  uint64_t swap_free = 0;
};
MemInfo parse_meminfo(std::string_view text);

// One process as /proc/PID/stat describes it.
struct ProcEntry {
  uint32_t pid = 0;
  std::string name;     // raw bytes between the first "(" and the last ")"
  uint64_t ticks = 0;   // user + system time
  uint64_t rss_pages = 0;
};
// False when the text is not of the expected shape.
bool parse_pid_stat(std::string_view text, ProcEntry& out);

struct NetCounters {
  uint64_t received = 0;
  uint64_t sent = 0;
};
// Sums of every interface in /proc/net/dev, saturating.
NetCounters parse_net_dev(std::string_view text);

// One full reading of the /proc tree (see proc_reader.h).
struct ProcReading {
  ProcStat stat;
  MemInfo mem;
  std::vector<ProcEntry> processes;  // by pid, ascending
  uint64_t taken_ns = 0;             // monotonic
};

// A process of the measured interval.
struct ProcUsage {
  std::string name;  // valid UTF-8
  uint32_t pid = 0;
  float cpu = 0;     // percent of one processor
  uint64_t mem = 0;  // resident bytes
};

// What the sampler uses: processor figures over the interval from `before`
// to `after`, memory and processes from `after`.
struct SystemReading {
  float cpu_percent = 0;
  uint64_t cpu_cores = 0;
  uint64_t memory_total = 0;
  uint64_t memory_used = 0;
  uint64_t swap_used = 0;
  std::vector<ProcUsage> processes;  // the processes still alive after the pause
};
SystemReading measure_interval(const ProcReading& before, const ProcReading& after, long ticks_per_sec,
                               long page_size);

struct VolumeFigures {
  uint64_t total = 0;
  uint64_t available = 0;
};
// statvfs of "/"; nothing when it fails.
std::optional<VolumeFigures> startup_volume();

}  // namespace qv
