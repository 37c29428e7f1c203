/*
 * Keeps the staged set held in scan.staged. Each operation holds scan.staged while it changes it
 * and answers a copy of the resulting list. A Caches or Logs root is never staged itself but is
 * replaced by its cleanable children. Sizes come from the index node when it records a nonzero
 * size and are otherwise measured on disk. stage_items takes the hold once per append and once
 * more for the final copy, so the set may change between those steps.
 */
#include "core/cleanup/staging.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/cleanup/fs_util.h"
#include "core/base/paths.h"
#include "core/base/protected_paths.h"
#include "core/scanner/tree.h"
#include "core/base/util.h"

namespace qv {

namespace {

// Appends under the staged-set lock unless the exact path is already there.
void append_unique(AppScan& scan, StagedItem item) {
  Held list(scan.staged);
  // The first entry for a path wins and keeps its own source and size.
  for (const auto& it : *list)
    if (it.path == item.path) return;
  list->push_back(std::move(item));
}

}  // namespace

std::vector<StagedItem> clone_staged_list(AppScan& scan) {
  Held staged(scan.staged);
  return *staged;
}

std::vector<StageCandidate> staging_candidates(AppScan& scan, const std::vector<std::string>& children) {
  std::vector<StageCandidate> out;
  for (const auto& child : children) {
    StageCandidate c;
    c.path = child;
    c.name = label_of(child);
    auto node = lookup_node(scan, child);
    // Same rule as safe clear: an index size of 0 falls back to a disk measure, and 0 after that
    // drops the child.
    c.size = node && node->sizeOnDisk > 0 ? node->sizeOnDisk : size_on_disk(child);
    if (c.size == 0) continue;
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<StagedItem>> stage_path(AppScan& scan, std::string_view path, std::string_view source) {
  if (is_caches_or_logs_root(path)) {
    auto children = list_cleanable_children(path);
    // An empty listing is reported as a failure because the root itself may not be staged.
    if (children.empty()) {
      return Result<std::vector<StagedItem>>::fail(
          "Cannot stage Library Caches/Logs itself. No removable children found \u2014 grant Full Disk "
          "Access and re-scan.");
    }
    auto candidates = staging_candidates(scan, children);
    if (candidates.empty())
      return Result<std::vector<StagedItem>>::fail("No deletable cache/log children with measurable size.");
    return stage_items(scan, candidates, source);
  }
  // An indexed path is examined and staged under its node's path: the page
  // names an entry whose name is not UTF-8 by its repaired text, which the
  // index knows and the file system does not.
  const std::optional<TreeNode> node = lookup_node(scan, path);
  // With no index node the page's text is used as it stands.
  const std::string_view real = node ? std::string_view(node->path) : path;
  if (is_protected_path(real))
    return Result<std::vector<StagedItem>>::fail(fmt::format("Protected path cannot be staged: {}", path));
  // Both messages quote the page's text, not the node path actually checked.
  if (!exists_follow(real)) return Result<std::vector<StagedItem>>::fail(fmt::format("Path not found: {}", path));

  StagedItem item;
  item.source = std::string(source);
  if (node) {
    item.path = node->path;
    item.name = node->name;
    // Name and path come from the node, so the staged item keeps the original bytes.
    item.sizeOnDisk = node->sizeOnDisk != 0 ? node->sizeOnDisk : size_on_disk(real);
  } else {
    item.path = std::string(path);
    item.name = label_of(path);
    item.sizeOnDisk = size_on_disk(path);
  }
  // Staging a path that is already there is not an error, and the unchanged set is returned.
  append_unique(scan, std::move(item));
  return clone_staged_list(scan);
}

std::vector<StagedItem> stage_items(AppScan& scan, const std::vector<StageCandidate>& candidates,
                                    std::string_view source) {
  for (const auto& c : candidates) {
    if (is_caches_or_logs_root(c.path)) {
      // Children of a root take a fresh disk measure, not index sizes, and those measuring 0 are
      // left out.
      for (const auto& child : list_cleanable_children(c.path)) {
        uint64_t size = size_on_disk(child);
        if (size == 0) continue;
        append_unique(scan, StagedItem{child, label_of(child), size, std::string(source)});
      }
      continue;
    }
    if (is_protected_path(c.path)) continue;
    // Unlike staging_candidates, a candidate that measures 0 here is still staged, with size 0.
    uint64_t size = c.size != 0 ? c.size : size_on_disk(c.path);
    append_unique(scan, StagedItem{c.path, c.name, size, std::string(source)});
  }
  return clone_staged_list(scan);
}

std::vector<StagedItem> unstage_item(AppScan& scan, std::string_view path) {
  Held staged(scan.staged);
  auto& list = *staged;
  // The page knows a path that is not UTF-8 only by its repaired text.
  auto named = [&](const StagedItem& it) {
    // Example: a path holding an invalid byte matches page text in which that byte appears as
    // U+FFFD.
    return it.path == path || (!is_valid_utf8(it.path) && utf8_lossy(it.path) == path);
  };
  // Every matching entry is removed, not just the first.
  list.erase(std::remove_if(list.begin(), list.end(), named), list.end());
  return list;
}

std::vector<StagedItem> unstage_all(AppScan& scan) {
  Held staged(scan.staged);
  staged->clear();
  // Answers an empty list rather than copying the cleared set.
  return {};
}

std::vector<StagedItem> remeasure_staged_set(AppScan& scan) {
  Held staged(scan.staged);
  for (auto& it : *staged) {
    uint64_t m = size_on_disk(it.path);
    // A measure of 0 on a path that still exists keeps the earlier size, so an unreadable folder
    // keeps its indexed size; only a vanished path drops to 0.
    if (m > 0) it.sizeOnDisk = m;
    else if (!exists_follow(it.path)) it.sizeOnDisk = 0;
  }
  return *staged;
}

}  // namespace qv
