#pragma once
// The two Trash commands and the cleanup batch each run leaves behind.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/restore_store.h"
#include "core/result.h"
#include "core/cleanup/trash.h"
#include "core/records.h"
#include "core/state/state.h"

namespace qv {

struct TrashResult {
  std::vector<std::string> removed;
  std::vector<TrashFailure> failed;
  std::optional<ScanSummary> snapshot;
  std::optional<std::string> batchId;
  uint32_t restorableCount = 0;
};
void write_json(JsonWriter& w, const TrashResult& r);
std::string write_trash_result(const TrashResult& r);  // compact

// Unstages what moved, records the batch and the activity event, prunes the
// scan index and builds the answer.
Result<TrashResult> record_cleanup_batch(AppScan& scan, const TrashRun& run, uint64_t bytes);

Result<TrashResult> move_staged_to_trash(AppScan& scan);
Result<TrashResult> move_paths_to_trash(AppScan& scan, const std::vector<std::string>& paths);

std::vector<CleanupBatch> list_restorable();
std::optional<CleanupBatch> latest_restorable();

}  // namespace qv
