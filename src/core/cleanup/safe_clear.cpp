/*
 * Stages the overview's "safe" categories in one step. It reads the current scan summary, turns
 * each path into a candidate with a size taken from the index or measured on disk, and keeps at
 * most kSafeClearLimit of the largest candidates, skipping any that lie inside one already kept.
 * It then hands them to stage_items.
 */
#include "core/cleanup/safe_clear.h"

#include <algorithm>

#include "core/cleanup/fs_util.h"
#include "core/cleanup/staging.h"
#include "core/base/paths.h"
#include "core/base/protected_paths.h"
#include "core/scanner/tree.h"

namespace qv {

Result<std::vector<StagedItem>> stage_safe_clear(AppScan& scan) {
  std::optional<ScanSummary> summary;
  {
    // The summary is copied out inside this block, so the hold on it ends before any disk
    // measuring begins.
    Held held(scan.current_summary);
    summary = *held;
  }
  if (!summary) return fail("Scan Home first, then try again.");

  std::vector<StageCandidate> candidates;
  auto consider = [&](const std::string& c) {
    // A Caches or Logs root is never staged itself, and neither is a path that is missing on disk.
    if (is_protected_path(c) || is_caches_or_logs_root(c) || !exists_follow(c)) return;
    auto node = lookup_node(scan, c);
    // A node that records 0 bytes is measured on disk, and a candidate that still measures 0 is
    // dropped.
    uint64_t size = node && node->sizeOnDisk != 0 ? node->sizeOnDisk : size_on_disk(c);
    if (size == 0) return;
    candidates.push_back({c, label_of(c), size});
  };
  for (const auto& cat : summary->overview.categories) {
    if (cat.bucket != Bucket::Safe) continue;
    for (const auto& path : cat.paths) {
      if (is_caches_or_logs_root(path)) {
        for (const auto& child : list_cleanable_children(path)) consider(child);
      } else if (!is_protected_path(path)) {
        consider(path);
      }
    }
  }
  if (candidates.empty())
    return fail("Nothing safe to stage \u2014 caches may need Full Disk Access, or a fresh scan.");

  // Largest first, and stable, so equal sizes keep category order: /a (100) is kept before /a/b
  // (40), which is then skipped as inside it.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const StageCandidate& a, const StageCandidate& b) { return a.size > b.size; });
  std::vector<StageCandidate> taken;
  for (auto& c : candidates) {
    // The limit counts kept items; skipped nested ones don't use it up.
    if (taken.size() == kSafeClearLimit) break;
    bool inside = std::any_of(taken.begin(), taken.end(), [&](const StageCandidate& t) { return is_under(c.path, t.path); });
    if (!inside) taken.push_back(std::move(c));
  }
  return stage_items(scan, taken, "overview");
}

}  // namespace qv
