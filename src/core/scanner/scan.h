#pragma once
// The scan engine: one folder tree measured on a thread of its own, with
// progress events, cancellation, the summary and last-scan.json.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/events.h"
#include "core/base/json.h"
#include "core/model/records.h"
#include "core/base/result.h"
#include "core/model/app_scan.h"

namespace qv {

struct ScanProgress {
  uint64_t filesSeen = 0;
  uint64_t bytesSeen = 0;
  std::string currentPath;
  std::string phase;
  uint64_t permissionDenied = 0;
};
void write_json(JsonWriter& w, const ScanProgress& p);
void emit_scan_progress(EventSink& events, const ScanProgress& p);

// "Home (alice)" for the home folder, else the last component, else "Scan".
std::string root_label(std::string_view path);

// Measures `root` into the state; the summary, or the error message.
// `with_activity`: a scan that succeeds is also recorded in the activity
// history (as a scan thread does) before the summary is answered.
Result<ScanSummary> run_scan(const std::string& root, AppScan& scan, EventSink& events, bool with_activity = false);
// start_scan's thread: the scan, then "scan-complete" (or "scan-error"), and
// only then the search's names, which a search asking sooner works out itself.
void scan_thread_main(std::string root, std::shared_ptr<AppScan> scan, std::shared_ptr<EventSink> events);

// Commands. start_scan answers at once and the scan reports by events; it
// fails with the system's text, and changes nothing, when no thread can be
// started for it.
Result<void> start_scan(std::shared_ptr<AppScan> scan, std::shared_ptr<EventSink> events,
                        std::optional<std::string> path);
bool is_scanning(AppScan& scan);
void cancel_scan(AppScan& scan);
std::optional<ScanSummary> get_snapshot(AppScan& scan);

}  // namespace qv
