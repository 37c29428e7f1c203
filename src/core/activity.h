#pragma once
// The activity log: what the program did for the user, kept in activity.json.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qv {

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

// Adds one event and rewrites activity.json; never fails for the caller.
void record_activity(std::string_view kind, std::string_view title, std::string_view detail, uint64_t bytes);
ActivityStore load_activity_store();

}  // namespace qv
