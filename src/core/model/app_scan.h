#pragma once
// The shared state of one scan: what it leaves for the queries, the staging
// list and the cleanup commands (AppScan). It holds the scan index, the
// search list and the staged item records; the subsystems that use the
// state sit above it.
//
// Lock order, for code that holds more than one lock of AppScan:
//   1. scan_index
//   2. then scan_root or find_index (never both at once)
//   3. current_summary last.
// `staged` is never held together with another lock of AppScan, and no code
// holds a lock of AppScan together with one of MonitorHist
// (core/monitor/monitor_hist.h). Clang checks the order of the locks below (QV_ACQUIRED_BEFORE) wherever a
// function takes two of them; what it cannot express (the pairs never held
// together) stays a rule of the code.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/staged_item.h"
#include "core/base/locked.h"
#include "core/model/records.h"
#include "core/model/find_list.h"
#include "core/model/index.h"

namespace qv {

struct AppScan {
  Locked<std::optional<std::string>> scan_root QV_ACQUIRED_BEFORE(current_summary);
  Locked<ScanIndex> scan_index QV_ACQUIRED_BEFORE(scan_root, find_index, current_summary);
  Locked<std::optional<ScanSummary>> current_summary;
  Locked<FindList> find_index QV_ACQUIRED_BEFORE(current_summary);
  Locked<std::vector<StagedItem>> staged;
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> scan_running{false};
};

}  // namespace qv
