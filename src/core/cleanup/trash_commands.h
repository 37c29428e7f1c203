#pragma once
// The two Trash commands and the cleanup batch each run leaves behind.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/restore_store.h"
#include "core/base/result.h"
#include "core/cleanup/trash.h"
#include "core/model/records.h"
#include "core/model/app_scan.h"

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

// The batch of one Trash run, kept in restorable.json while the run goes.
// Each item enters the batch, its Trash place not known yet, before its move
// begins: whenever the program ends, everything the run put in the Trash is
// in the batch (an item whose move had not begun is still at its place and
// not in the Trash, so a restore finds nothing of it to bring back). Where a
// move landed, or the item's leaving the batch when it did not move, goes
// into the next save. One save covers the journal's stretch of items: the
// items that are about to be tried and are there now enter the batch ahead
// of their moves.
class RunBatch final : public TrashWatch {
 public:
  explicit RunBatch(uint64_t bytes);
  void planned(const std::vector<std::string>& order) override;
  void before_move(size_t index, const std::string& normalized) override;
  void after_move(size_t index, bool moved, const std::string& trash_path) override;
  // Saves the batch with the items as the end of the run found them; without
  // items, the file goes back to what it was before the run (when the run
  // had written it). False when the batch could not be saved.
  bool finish(std::vector<RestorableItem> items);
  const CleanupBatch& batch() const { return batch_; }

 private:
  struct Ahead {
    size_t index;  // in the run's order
    RestorableItem item;
  };
  BatchJournal& journal();
  void save();

  std::optional<BatchJournal> journal_;  // loaded at the first save
  std::optional<std::string> before_;    // the file's bytes then; none when it was missing
  std::vector<std::string> order_;
  std::vector<RestorableItem> moved_;    // the items that moved, with where they landed
  std::vector<Ahead> ahead_;             // in the file ahead of their moves; the first may be moving
  CleanupBatch batch_;
};

// Unstages what moved, records the batch and the activity event, prunes the
// scan index and builds the answer. `live` is the batch the run kept on disk
// as it went (none: the batch is made here). A batch that cannot be saved is
// not offered: the answer then has no batch id and no restorable items.
Result<TrashResult> record_cleanup_batch(AppScan& scan, const TrashRun& run, uint64_t bytes,
                                         RunBatch* live = nullptr);

Result<TrashResult> move_staged_to_trash(AppScan& scan);
Result<TrashResult> move_paths_to_trash(AppScan& scan, const std::vector<std::string>& paths);

std::vector<CleanupBatch> list_restorable();
std::optional<CleanupBatch> latest_restorable();

}  // namespace qv
