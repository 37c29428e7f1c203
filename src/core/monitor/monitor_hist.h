#pragma once
// The monitor's histories, shared by the hosts' calls of get_monitor. No code
// holds a lock of MonitorHist together with one of AppScan. The monitor takes
// its processor history, then its download history, then the network totals;
// Clang checks the first two (QV_ACQUIRED_BEFORE).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/locked.h"

namespace qv {

struct MonitorHist {
  static constexpr size_t kLimit = 40;
  Locked<std::vector<float>> cpu QV_ACQUIRED_BEFORE(download);
  Locked<std::vector<uint64_t>> download;
};

}  // namespace qv
