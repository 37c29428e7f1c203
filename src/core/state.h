#pragma once
// The two shared state objects.
//
// Lock order, for code that holds more than one lock of AppScan:
//   1. scan_index
//   2. then scan_root or find_index (never both at once)
//   3. current_summary last.
// `staged` is never held together with another lock of AppScan, and no code
// holds a lock of AppScan together with one of MonitorHist. The monitor takes
// its processor history, then its download history, then the network totals.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/staged_item.h"
#include "core/records.h"
#include "core/scanner/index.h"

namespace qv {

// A value behind its own lock. `lock()` hands out the value only together with
// the held lock:
//   auto index = scan.scan_index.lock();   // held until `index` goes away
//   index->entries ...
template <typename T>
struct Locked {
  class Guard {
   public:
    explicit Guard(Locked& l) : lock_(l.mu), value_(&l.value) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    // Gives the lock back early; the guard must not be used afterwards.
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };
  Guard lock() { return Guard(*this); }

  std::mutex mu;
  T value{};
};

struct AppScan {
  Locked<std::optional<std::string>> scan_root;
  Locked<ScanIndex> scan_index;
  Locked<std::optional<ScanSummary>> current_summary;
  Locked<FindList> find_index;
  Locked<std::vector<StagedItem>> staged;
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> scan_running{false};
};

struct MonitorHist {
  static constexpr size_t kLimit = 40;
  Locked<std::vector<float>> cpu;
  Locked<std::vector<uint64_t>> download;
};

}  // namespace qv
