#pragma once
// The activity log: what the program did for the user, kept in activity.json.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace qv {

inline constexpr size_t ACTIVITY_LOG_LIMIT = 500;
inline constexpr size_t SUMMARY_EVENT_LIMIT = 80;

struct ActivityEvent {
  std::string id;
  std::string kind;
  std::string title;
  std::string detail;
  uint64_t bytes = 0;
  int64_t at = 0;
};

struct ActivityStore {
  std::vector<ActivityEvent> events;  // newest first
  uint64_t givenBackTotal = 0;
};

struct WeeklyBucket {
  std::string label;
  uint64_t cleanupBytes = 0;
  uint64_t compressBytes = 0;
  uint64_t uninstallBytes = 0;
};

struct ActivitySummary {
  uint64_t givenBack = 0;
  std::string givenBackLabel;
  uint64_t monthDelta = 0;
  uint32_t cleanups = 0;
  uint64_t cleanupBytes = 0;
  uint32_t compressCount = 0;
  uint64_t compressBytes = 0;
  uint32_t scans = 0;
  std::optional<int64_t> lastScanAt;
  std::vector<WeeklyBucket> weekly;  // twelve, oldest first
  std::vector<ActivityEvent> events;  // the newest SUMMARY_EVENT_LIMIT
};

void write_json(JsonWriter& w, const ActivityEvent& e);
void write_json(JsonWriter& w, const ActivityStore& s);
void write_json(JsonWriter& w, const WeeklyBucket& b);
void write_json(JsonWriter& w, const ActivitySummary& s);

// Adds one event and rewrites activity.json; never fails for the caller.
void record_activity(std::string_view kind, std::string_view title, std::string_view detail, uint64_t bytes);
// The log as stored; the empty store when the file is missing or unreadable.
ActivityStore load_activity_store();

// Where the log lives: activity.json in the data folder (created on the way).
std::string activity_file_path();
// The file's text for a store (indented, no final line break) and the strict
// reading of it (nothing when the text is not a well-formed store).
std::string activity_store_text(const ActivityStore& s);
std::optional<ActivityStore> parse_activity_store(std::string_view text);
// Puts `e` at the front, keeps at most ACTIVITY_LOG_LIMIT events and adds the
// bytes of a "cleanup", "compress" or "uninstall" event to givenBackTotal.
void add_activity_event(ActivityStore& s, ActivityEvent e);
// The summary of `s` as seen at `now` (Unix seconds, UTC).
ActivitySummary activity_summary(const ActivityStore& s, int64_t now);

}  // namespace qv
