#pragma once
// Lookups in the scan index that other subsystems use, and the pruning of
// removed paths.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/model/records.h"
#include "core/model/app_scan.h"

namespace qv {

struct TreeNode {
  std::string path;
  std::string name;
  bool isDir = false;
  uint64_t logicalSize = 0;
  uint64_t sizeOnDisk = 0;
  uint64_t itemCount = 0;
  std::optional<int64_t> modified;
  uint64_t childCount = 0;
};
void write_json(JsonWriter& w, const TreeNode& n);
std::string write_tree_nodes(const std::vector<TreeNode>& list);

std::optional<TreeNode> lookup_node(AppScan& scan, std::string_view path);
std::vector<TreeNode> list_children(AppScan& scan, std::string_view path);
std::optional<TreeNode> node_for_path(AppScan& scan, std::string_view path);
// The largest nodes of the index (the scan root and empty nodes left out),
// largest first, ties in index order.
std::vector<TreeNode> get_largest(AppScan& scan, uint64_t limit, bool dirs_only);

// Removes moved paths from the index and the flat list, recomputes totals,
// volume and overview, and answers a copy of the updated summary.
std::optional<ScanSummary> prune_removed_paths(AppScan& scan, const std::vector<std::string>& paths);

}  // namespace qv
