/*
 * Turns a Trash run into a saved restore batch and the JSON answer. RunBatch is the TrashWatch
 * that trash_paths reports to. It journals each item, plus a window of the items expected next,
 * before that item's move begins. After each move it records the item as moved with its Trash path
 * or drops it. finish then saves the final batch, or puts the restore store back as it was when
 * nothing can be restored. record_cleanup_batch unstages the moved paths, builds the final items,
 * logs the activity and prunes the index.
 */
#include "core/cleanup/trash_commands.h"

#include <unistd.h>

#include <fmt/format.h>

#include "core/base/activity.h"
#include "core/cleanup/fs_util.h"
#include "core/cleanup/staging.h"
#include "core/base/paths.h"
#include "core/base/protected_paths.h"
#include "core/scanner/tree.h"
#include "core/base/util.h"

namespace qv {

void write_json(JsonWriter& w, const TrashResult& r) {
  w.begin_object();
  w.field("removed", r.removed);
  w.key("failed");
  write_json(w, r.failed);
  w.key("snapshot");
  // An absent snapshot is written as JSON null, not left out.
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

// Makes a restorable item for each pair, in pair order; a Trash path that cannot be found stays
// empty.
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
      // A second try for each path still unfound, made against every claim from the first pass.
      found[i] = locate_in_trash(run.pairs[i].path, claimed);
      if (!found[i].empty()) claimed.insert(found[i]);
    }
    items.push_back({run.pairs[i].path, found[i], label_of(run.pairs[i].path)});
  }
  return items;
}

}  // namespace

RunBatch::RunBatch(uint64_t bytes) {
  batch_.id = new_uuid();
  batch_.at = now_unix();
  batch_.bytes = bytes;
}

// Loaded on first use only. before_ keeps the store's bytes from before this batch so that finish
// can put them back; a missing or unparsable store starts an empty one.
BatchJournal& RunBatch::journal() {
  if (!journal_) {
    before_ = read_file(restore_store_path());
    std::optional<Store> loaded = before_ ? parse_restore_store(*before_) : std::nullopt;
    journal_ = BatchJournal::for_new_batch(loaded ? *loaded : Store{});
  }
  return *journal_;
}

void RunBatch::planned(const std::vector<std::string>& order) { order_ = order; }

void RunBatch::save() {
  // The saved batch is the items moved so far plus the window ahead, which has no Trash path yet,
  // so the store already names any item whose move is under way.
  batch_.items = moved_;
  for (const auto& a : ahead_) batch_.items.push_back(a.item);
  (void)journal().save(batch_);  // the moves go ahead all the same; the answer tells
}

void RunBatch::before_move(size_t index, const std::string& normalized) {
  // Texts passed over since (failed checks, nothing there) leave the batch
  // with the next save.
  while (!ahead_.empty() && ahead_.front().index < index) ahead_.erase(ahead_.begin());
  // The item is already covered by the last save, so nothing is written. Example with stretch 3:
  // before_move(0) saves items 0 to 2, and before_move(1) then returns here.
  if (!ahead_.empty() && ahead_.front().index == index && ahead_.front().item.originalPath == normalized) return;

  // Otherwise a new window is built: this item plus up to stretch() - 1 of the following texts
  // that look likely to pass.
  ahead_.clear();
  ahead_.push_back({index, {normalized, "", label_of(normalized)}});
  const size_t stretch = journal().stretch();
  for (size_t j = index + 1; j < order_.size() && ahead_.size() < stretch; ++j) {
    // What the run's checks will let through, as far as can be told now.
    const std::string t = trim_unicode(order_[j]);
    // The same text checks as check_trash_path_text, repeated here on the planned text.
    if (t.empty() || has_nul(t) || t.front() != '/' || t.find("/../") != std::string::npos ||
        (t.size() >= 3 && t.compare(t.size() - 3, 3, "/..") == 0))
      continue;
    std::string n = normalize_path(t);
    if (is_protected_path(n) || !exists_nofollow(n)) continue;
    std::string label = label_of(n);
    ahead_.push_back({j, {std::move(n), "", std::move(label)}});
  }
  save();
}

void RunBatch::after_move(size_t index, bool moved, const std::string& trash_path) {
  // A move of an item that is not at the window's front is ignored.
  if (ahead_.empty() || ahead_.front().index != index) return;
  RestorableItem item = std::move(ahead_.front().item);
  ahead_.erase(ahead_.begin());
  // A failed item leaves the window and is not recorded; a moved one keeps its Trash path even
  // when that path is empty.
  if (!moved) return;
  item.trashPath = trash_path;
  moved_.push_back(std::move(item));
}

// Answers whether a batch with items was saved.
bool RunBatch::finish(std::vector<RestorableItem> items) {
  batch_.items = std::move(items);
  batch_.at = now_unix();
  if (batch_.items.empty()) {
    // The store is put back only when this batch wrote to it: the earlier bytes are restored, or
    // the file is removed if none existed.
    if (journal_ && journal_->written()) {
      if (before_) (void)write_file_atomic(restore_store_path(), *before_);
      else (void)::unlink(restore_store_path().c_str());
    }
    return false;
  }
  return journal().save(batch_).ok();
}

Result<TrashResult> record_cleanup_batch(AppScan& scan, const TrashRun& run, uint64_t bytes, RunBatch* live) {
  // Unstaged first, by exact or repaired text, so the set loses every moved path whatever happens
  // next.
  for (const auto& p : run.moved) unstage_item(scan, p);

  RunBatch own(bytes);
  RunBatch& record = live ? *live : own;
  std::optional<CleanupBatch> batch;  // the batch offered for a restore: saved
  // The final items come from batch_items, not from the journal's moved_ list. With no pairs the
  // batch is rolled back and none is offered.
  if (record.finish(run.pairs.empty() ? std::vector<RestorableItem>{} : batch_items(run))) batch = record.batch();

  std::string detail = fmt::format("{} moved \u00b7 {} failed", run.moved.size(), run.failures.size());
  if (batch) detail += fmt::format(" \u00b7 restore available ({})", batch->items.size());
  // A run that moved nothing gave nothing back.
  record_activity("cleanup", "Moved items to Trash", detail, run.moved.empty() ? 0 : bytes);

  // Pruning runs before the failure check, so an answer that reports a failure still leaves the
  // index matching the disk.
  std::optional<ScanSummary> snapshot = prune_removed_paths(scan, run.moved);

  // A run whose moved paths were all already gone has no failures and succeeds, just without a
  // batchId.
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

namespace {

Result<TrashResult> trash_and_record(AppScan& scan, const std::vector<std::string>& paths, uint64_t bytes) {
  RunBatch live(bytes);
  auto run = trash_paths(paths, &live);
  if (!run) {
    // Rolls back anything the journal wrote while the run was under way.
    live.finish({});  // nothing moved
    return Result<TrashResult>::fail(run.error());
  }
  return record_cleanup_batch(scan, run.value(), bytes, &live);
}

}  // namespace

Result<TrashResult> move_staged_to_trash(AppScan& scan) {
  // Remeasured first so the freed bytes reflect the disk now, and a vanished item adds 0.
  auto items = remeasure_staged_set(scan);
  if (items.empty()) return Result<TrashResult>::fail("Nothing staged to move to Trash");
  uint64_t bytes = 0;
  std::vector<std::string> paths;
  paths.reserve(items.size());
  for (const auto& it : items) {
    bytes += it.sizeOnDisk;  // plain sum, as the batch records it
    paths.push_back(it.path);
  }
  return trash_and_record(scan, paths, bytes);
}

Result<TrashResult> move_paths_to_trash(AppScan& scan, const std::vector<std::string>& paths) {
  // Direct paths carry no size, so the activity records 0 bytes freed.
  return trash_and_record(scan, paths, 0);
}

std::vector<CleanupBatch> list_restorable() { return load_restore_store().batches; }

std::optional<CleanupBatch> latest_restorable() {
  // The first batch in store order that is not restored and still has items.
  for (auto& b : load_restore_store().batches)
    if (!b.restored && !b.items.empty()) return b;
  return std::nullopt;
}

}  // namespace qv
