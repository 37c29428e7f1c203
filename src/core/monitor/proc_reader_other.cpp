#include "core/monitor/proc_reader.h"
#include "core/base/util.h"

namespace qv {

// No /proc tree: nothing to read, every figure stays zero.
ProcReading read_proc(const std::string&) {
  ProcReading r;
  r.taken_ns = monotonic_ns();
  return r;
}

NetCounters read_net_counters(const std::string&) { return {}; }

std::optional<int64_t> read_boot_time(const std::string&) { return std::nullopt; }

}  // namespace qv
