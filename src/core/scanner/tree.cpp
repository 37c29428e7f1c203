#include "core/scanner/tree.h"

namespace qv {

void write_json(JsonWriter& w, const TreeNode& n) {
  w.begin_object();
  w.field("path", n.path);
  w.field("name", n.name);
  w.field("isDir", n.isDir);
  w.field("logicalSize", n.logicalSize);
  w.field("sizeOnDisk", n.sizeOnDisk);
  w.field("itemCount", n.itemCount);
  w.field("modified", n.modified);
  w.field("childCount", n.childCount);
  w.end_object();
}

// Placeholders until the scan index lands.
std::optional<TreeNode> lookup_node(AppScan&, std::string_view) { return std::nullopt; }
std::vector<TreeNode> list_children(AppScan&, std::string_view) { return {}; }
std::optional<TreeNode> node_for_path(AppScan&, std::string_view) { return std::nullopt; }
std::optional<ScanSummary> prune_removed_paths(AppScan&, const std::vector<std::string>&) { return std::nullopt; }

}  // namespace qv
