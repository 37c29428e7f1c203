#include "core/scanner/tree.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/paths.h"
#include "core/scanner/overview.h"
#include "core/path_text.h"
#include "core/util.h"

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

std::string write_tree_node(const TreeNode& n) {
  JsonWriter w;
  write_json(w, n);
  return w.take();
}

std::string write_tree_nodes(const std::vector<TreeNode>& list) {
  JsonWriter w;
  w.begin_array();
  for (const auto& n : list) write_json(w, n);
  w.end_array();
  return w.take();
}

namespace {

TreeNode make_tree_node(const ScanIndex& index, NodeId id, std::string path) {
  const IndexNode& n = index.node(id);
  TreeNode t;
  t.path = std::move(path);
  t.name = index.name(id);
  t.isDir = n.isDir();
  t.logicalSize = n.logicalSize;
  t.sizeOnDisk = n.sizeOnDisk;
  t.itemCount = n.itemCount;
  t.modified = n.modified_opt();
  t.childCount = n.childCount;
  return t;
}

void sort_by_size(std::vector<TreeNode>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const TreeNode& a, const TreeNode& b) { return a.sizeOnDisk > b.sizeOnDisk; });
}

// `key` is the root itself or lies above it.
bool covers(std::string_view key, std::string_view root) {
  if (key == root) return true;
  if (key == "/") return true;
  return root.size() > key.size() && root.compare(0, key.size(), key) == 0 && root[key.size()] == '/';
}

}  // namespace

std::optional<TreeNode> lookup_node(AppScan& scan, std::string_view path) {
  std::lock_guard g(scan.scan_index.mu);
  const ScanIndex& index = scan.scan_index.value;
  std::string key = normalize_index_path(path);
  NodeId id = index.find(key);
  if (id == kNoNode) return std::nullopt;
  return make_tree_node(index, id, std::move(key));
}

std::vector<TreeNode> list_children(AppScan& scan, std::string_view path) {
  std::lock_guard g(scan.scan_index.mu);
  const ScanIndex& index = scan.scan_index.value;
  std::vector<TreeNode> out;
  NodeId id = index.find(normalize_index_path(path));
  if (id == kNoNode) return out;
  for (NodeId c : index.children(id)) out.push_back(make_tree_node(index, c, index.path(c)));
  sort_by_size(out);
  return out;
}

std::vector<TreeNode> get_largest(AppScan& scan, uint64_t limit, bool dirs_only) {
  std::lock_guard g(scan.scan_index.mu);
  const ScanIndex& index = scan.scan_index.value;
  std::optional<std::string> root;
  {
    std::lock_guard r(scan.scan_root.mu);
    root = scan.scan_root.value;
  }
  const NodeId skip = root ? index.find(normalize_index_path(utf8_lossy(*root))) : kNoNode;

  // The `limit` largest by size, ties in index order: a bounded heap on
  // (size, position) whose top is the weakest kept node.
  struct Cand {
    uint64_t size;
    NodeId id;
  };
  auto better = [](const Cand& a, const Cand& b) { return a.size != b.size ? a.size > b.size : a.id < b.id; };
  std::vector<Cand> heap;
  if (limit == 0 || index.empty()) return {};
  const size_t keep = static_cast<size_t>(std::min<uint64_t>(limit, index.size()));
  heap.reserve(keep);
  for (size_t i = 0; i < index.id_count(); ++i) {
    const NodeId id = static_cast<NodeId>(i);
    if (!index.contains(id) || id == skip) continue;
    const IndexNode& n = index.node(id);
    if ((dirs_only && !n.isDir()) || n.sizeOnDisk == 0) continue;
    Cand c{n.sizeOnDisk, id};
    if (heap.size() < keep) {
      heap.push_back(c);
      std::push_heap(heap.begin(), heap.end(), better);
    } else if (better(c, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), better);
      heap.back() = c;
      std::push_heap(heap.begin(), heap.end(), better);
    }
  }
  std::sort_heap(heap.begin(), heap.end(), better);
  std::vector<TreeNode> out;
  out.reserve(heap.size());
  for (const Cand& c : heap) out.push_back(make_tree_node(index, c.id, index.path(c.id)));
  return out;
}

std::optional<TreeNode> node_for_path(AppScan& scan, std::string_view path) {
  const std::string p(path);
  struct stat st;
  if (auto found = lookup_node(scan, path)) {
    if (found->sizeOnDisk != 0) return found;
    if (has_nul(p) || ::stat(p.c_str(), &st) != 0) return std::nullopt;
    if (uint64_t measured = size_on_disk(path); measured != 0) found->sizeOnDisk = measured;
    return found;
  }
  if (has_nul(p) || ::stat(p.c_str(), &st) != 0) return std::nullopt;
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  const bool dir = S_ISDIR(st.st_mode);
  const uint64_t measured = size_on_disk(path);
  if (measured == 0 && !dir) return std::nullopt;
  TreeNode t;
  t.path = p;
  auto name = file_name(p);
  t.name = name && is_valid_utf8(*name) ? std::string(*name) : utf8_lossy(p);
  t.isDir = dir;
  t.logicalSize = measured;
  t.sizeOnDisk = measured;
  t.itemCount = dir ? 0 : 1;
  return t;
}

std::optional<ScanSummary> prune_removed_paths(AppScan& scan, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    std::lock_guard g(scan.current_summary.mu);
    return scan.current_summary.value;
  }

  std::unique_lock index_lock(scan.scan_index.mu);
  ScanIndex& index = scan.scan_index.value;

  // Each removed path is resolved once for the whole call. An empty text
  // names no path.
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const auto& p : paths)
    if (std::string k = normalize_index_path(p); !k.empty()) keys.push_back(std::move(k));

  bool wipe_index = false;
  for (const auto& key : keys) {
    if (index.empty()) break;
    const PathTree& tree = *index.tree();
    if (covers(key, tree.root_key())) {
      // The scan root itself, or a folder above it, is gone.
      wipe_index = true;
      break;
    }
    const NodeId id = index.find(key);
    if (id == kNoNode) continue;
    const IndexNode& n = index.node(id);
    const uint64_t logical = n.logicalSize, disk = n.sizeOnDisk;
    const uint64_t amount = (n.isDir() || n.itemCount > 1) ? n.itemCount : 1;

    std::vector<NodeId> subtree, todo{id};
    while (!todo.empty()) {
      NodeId k = todo.back();
      todo.pop_back();
      subtree.push_back(k);
      if (index.contains(k))
        for (NodeId c : index.children(k)) todo.push_back(c);
    }

    const NodeId parent = index.parent(id);
    if (parent != kNoNode && index.contains(parent) && index.node(id).linked()) {
      index.node_mut(id).flags &= static_cast<uint8_t>(~IndexNode::kLinked);
      index.node_mut(parent).childCount--;
    }
    for (NodeId a = parent; a != kNoNode; a = index.parent(a)) {
      if (!index.contains(a)) continue;
      IndexNode& an = index.node_mut(a);
      an.logicalSize = an.logicalSize > logical ? an.logicalSize - logical : 0;
      an.sizeOnDisk = an.sizeOnDisk > disk ? an.sizeOnDisk - disk : 0;
      an.itemCount = an.itemCount > amount ? an.itemCount - amount : 0;
    }
    for (NodeId k : subtree) index.erase(k);
  }
  if (wipe_index) index.clear();

  {
    std::lock_guard g(scan.find_index.mu);
    FindList& find = scan.find_index.value;
    if (!find.empty()) {
      const PathTree& tree = *find.tree();
      bool wipe = false;
      std::vector<uint8_t> gone(tree.size(), 0);
      for (const auto& key : keys) {
        if (covers(key, tree.root_key())) {
          wipe = true;
          break;
        }
        if (NodeId id = tree.find(key); id != kNoNode) gone[id] = 1;
      }
      if (wipe) {
        find.clear();
      } else {
        // At or below a removed path: a node whose parent is gone is gone.
        for (size_t i = 1; i < gone.size(); ++i) gone[i] |= gone[tree.parent(static_cast<NodeId>(i))];
        find.retain([&](const FindEntry& e) { return !gone[e.node]; });
      }
    }
  }

  std::string root;
  {
    std::lock_guard r(scan.scan_root.mu);
    if (scan.scan_root.value) {
      root = normalize_index_path(utf8_lossy(*scan.scan_root.value));
    } else {
      std::lock_guard s(scan.current_summary.mu);
      if (!scan.current_summary.value) return std::nullopt;
      root = scan.current_summary.value->root;
    }
  }
  const VolumeInfo volume = volume_info(root);
  Overview overview = build_overview(index, root, volume.totalBytes, volume.usedBytes);
  uint64_t logical = 0, disk = 0, items = 0;
  if (NodeId id = index.find(root); id != kNoNode) {
    logical = index.node(id).logicalSize;
    disk = index.node(id).sizeOnDisk;
    items = index.node(id).itemCount;
  }
  index_lock.unlock();

  std::lock_guard s(scan.current_summary.mu);
  auto& summary = scan.current_summary.value;
  if (!summary) return std::nullopt;
  summary->totalLogical = logical;
  summary->totalOnDisk = disk;
  summary->totalItems = items;
  summary->volume = volume;
  summary->overview = std::move(overview);
  if (int64_t now = now_unix(); now >= 0) summary->scannedAt = now;
  return summary;
}

}  // namespace qv
