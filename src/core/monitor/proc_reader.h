#pragma once
// Reads the /proc tree under `root` (settings().proc_root, so that tests hand
// in a fixture tree). Linux only (proc_reader_linux.cpp); a system without
// /proc reads nothing and every figure stays zero (proc_reader_other.cpp).

#include <cstdint>
#include <optional>
#include <string>

#include "core/monitor/sysinfo.h"

namespace qv {

// root/stat, root/meminfo and every root/PID/stat, by pid.
ProcReading read_proc(const std::string& root);
// The sums of root/net/dev; zero when it cannot be read.
NetCounters read_net_counters(const std::string& root);
// The btime of root/stat; nothing when it cannot be read.
std::optional<int64_t> read_boot_time(const std::string& root);

}  // namespace qv
