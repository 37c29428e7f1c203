#include "core/cleanup/trash_commands.h"

#include <fmt/format.h>

#include "core/activity.h"
#include "core/cleanup/fs_util.h"
#include "core/cleanup/staging.h"
#include "core/scanner/tree.h"
#include "core/util.h"

namespace qv {

void write_json(JsonWriter& w, const TrashResult& r) {
  w.begin_object();
  w.field("removed", r.removed);
  w.key("failed");
  write_json(w, r.failed);
  w.key("snapshot");
  if (r.snapshot) write_json(w, *r.snapshot);
  else w.null();
  w.field("batchId", r.batchId);
  w.field("restorableCount", r.restorableCount);
  w.end_object();
}

std::string write_trash_result(const TrashResult& r) {
  JsonWriter w;
  write_json(w, r);
  return w.take();
}

namespace {

std::vector<RestorableItem> batch_items(const TrashRun& run) {
  // Every Trash path the run already knows is taken, so a lookup can never
  // hand one item's Trash entry to another.
  ClaimedSet claimed;
  for (const auto& p : run.pairs)
    if (!p.trash_path.empty()) claimed.insert(p.trash_path);

  std::vector<std::string> found;
  found.reserve(run.pairs.size());
  for (const auto& p : run.pairs) {
    std::string t = p.trash_path;
    if (t.empty()) {
      t = locate_in_trash(p.path, claimed);
      if (!t.empty()) claimed.insert(t);
    }
    found.push_back(std::move(t));
  }
  std::vector<RestorableItem> items;
  items.reserve(run.pairs.size());
  for (size_t i = 0; i < run.pairs.size(); ++i) {
    if (found[i].empty()) {
      found[i] = locate_in_trash(run.pairs[i].path, claimed);
      if (!found[i].empty()) claimed.insert(found[i]);
    }
    items.push_back({run.pairs[i].path, found[i], label_of(run.pairs[i].path)});
  }
  return items;
}

}  // namespace

Result<TrashResult> record_cleanup_batch(AppScan& scan, const TrashRun& run, uint64_t bytes) {
  for (const auto& p : run.moved) unstage_item(scan, p);

  std::optional<CleanupBatch> batch;
  if (!run.pairs.empty()) {
    CleanupBatch b;
    b.id = new_uuid();
    b.at = now_unix();
    b.bytes = bytes;
    b.items = batch_items(run);
    Store store = load_restore_store();
    store.batches.insert(store.batches.begin(), b);
    if (store.batches.size() > kMaxBatches) store.batches.resize(kMaxBatches);
    (void)save_restore_store(store);  // a failed write leaves the run's answer as it is
    batch = std::move(b);
  }

  std::string detail = fmt::format("{} moved \u00b7 {} failed", run.moved.size(), run.failures.size());
  if (batch) detail += fmt::format(" \u00b7 restore available ({})", batch->items.size());
  // A run that moved nothing gave nothing back.
  record_activity("cleanup", "Moved items to Trash", detail, run.moved.empty() ? 0 : bytes);

  std::optional<ScanSummary> snapshot = prune_removed_paths(scan, run.moved);

  if (run.moved.empty() && !run.failures.empty()) {
    const auto& first = run.failures.front();
    return Result<TrashResult>::fail(fmt::format("Could not move to Trash ({} failed). First error: {} \u2014 {}",
                                                 run.failures.size(), first.path, first.error));
  }
  TrashResult r;
  r.removed = run.moved;
  r.failed = run.failures;
  r.snapshot = std::move(snapshot);
  if (batch) {
    r.batchId = batch->id;
    r.restorableCount = static_cast<uint32_t>(batch->items.size());
  }
  return r;
}

Result<TrashResult> move_staged_to_trash(AppScan& scan) {
  auto items = remeasure_staged_set(scan);
  if (items.empty()) return Result<TrashResult>::fail("Nothing staged to move to Trash");
  uint64_t bytes = 0;
  std::vector<std::string> paths;
  paths.reserve(items.size());
  for (const auto& it : items) {
    bytes += it.sizeOnDisk;  // plain sum, as the batch records it
    paths.push_back(it.path);
  }
  auto run = trash_paths(paths);
  if (!run) return Result<TrashResult>::fail(run.error());
  return record_cleanup_batch(scan, run.value(), bytes);
}

Result<TrashResult> move_paths_to_trash(AppScan& scan, const std::vector<std::string>& paths) {
  auto run = trash_paths(paths);
  if (!run) return Result<TrashResult>::fail(run.error());
  return record_cleanup_batch(scan, run.value(), 0);
}

std::vector<CleanupBatch> list_restorable() { return load_restore_store().batches; }

std::optional<CleanupBatch> latest_restorable() {
  for (auto& b : load_restore_store().batches)
    if (!b.restored && !b.items.empty()) return b;
  return std::nullopt;
}

}  // namespace qv
