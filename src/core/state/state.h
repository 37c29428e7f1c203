#pragma once
// The two shared state objects: what one scan leaves for the queries, the
// staging list and the cleanup commands (AppScan), and the monitor's
// histories (MonitorHist). This sits above the scan index and the staged
// item record it names; the subsystems that use the state sit above it.
//
// Lock order, for code that holds more than one lock of AppScan:
//   1. scan_index
//   2. then scan_root or find_index (never both at once)
//   3. current_summary last.
// `staged` is never held together with another lock of AppScan, and no code
// holds a lock of AppScan together with one of MonitorHist. The monitor takes
// its processor history, then its download history, then the network totals.
// Clang checks the order of the locks below (QV_ACQUIRED_BEFORE) wherever a
// function takes two of them; what it cannot express (the pairs never held
// together) stays a rule of the code.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/staged_item.h"
#include "core/locked.h"
#include "core/records.h"
#include "core/scanner/index.h"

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

struct MonitorHist {
  static constexpr size_t kLimit = 40;
  Locked<std::vector<float>> cpu QV_ACQUIRED_BEFORE(download);
  Locked<std::vector<uint64_t>> download;
};

}  // namespace qv
