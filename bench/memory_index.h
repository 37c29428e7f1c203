#pragma once
// A scan index and flat list built in memory, as a scan of a tree on disk
// would leave them, for the benchmarks that need a large one quickly: add
// the entries in walk order (each folder before its contents), then
// install() sums the folders, names the flat list, builds the lookup table
// and stores both in the shared state.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/model/index.h"
#include "core/model/app_scan.h"

namespace qv::bench {

class MemoryIndex {
 public:
  explicit MemoryIndex(std::string root) : tree_(std::make_shared<PathTree>(std::move(root))), find_(tree_) {
    flags_.push_back(IndexNode::kIsDir | IndexNode::kInIndex);
    last_.push_back(kNoNode);
  }

  // A folder (sizes 0) or a file below `parent`, after its earlier children.
  NodeId add(NodeId parent, const std::string& name, bool dir, uint64_t logical = 0, uint64_t disk = 0) {
    const NodeId id = tree_->add(parent, name, 0);
    tree_->append_child(parent, id, last_[parent]);
    last_[parent] = id;
    last_.push_back(kNoNode);
    flags_.push_back(static_cast<uint8_t>(IndexNode::kInIndex | IndexNode::kLinked | (dir ? IndexNode::kIsDir : 0)));
    NodeValues& n = tree_->values_mut(id);
    if (!dir) {
      n.logicalSize = logical;
      n.sizeOnDisk = disk;
      n.set_itemCount(1);
    }
    n.modified = 1700000000;
    tree_->values_mut(parent).childCount++;
    FindEntry fe;
    fe.node = id;
    fe.isDir = dir;
    find_.push_unnamed(fe);
    return id;
  }

  // Stores the index (with `root_name` for the root) and the flat list in
  // `scan`, and the root as its scan root.
  void install(AppScan& scan, std::string root_name) && {
    for (size_t i = flags_.size(); i-- > 1;) {
      const NodeValues& n = tree_->values(static_cast<NodeId>(i));
      NodeValues& p = tree_->values_mut(tree_->parent(static_cast<NodeId>(i)));
      p.logicalSize += n.logicalSize;
      p.sizeOnDisk += n.sizeOnDisk;
      p.set_itemCount(p.itemCount() + n.itemCount());
    }
    find_.ensure_named();
    tree_->build_table();
    *Held(scan.scan_root) = tree_->root_key();
    *Held(scan.scan_index) = ScanIndex(tree_, std::move(root_name), std::move(flags_));
    *Held(scan.find_index) = std::move(find_);
  }

 private:
  std::shared_ptr<PathTree> tree_;
  ChunkedVector<uint8_t> flags_;
  FindList find_;
  std::vector<NodeId> last_;  // each node's last child so far
};

}  // namespace qv::bench
