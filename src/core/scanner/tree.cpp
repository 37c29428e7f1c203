#include "core/scanner/tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/base/paths.h"
#include "core/scanner/overview.h"
#include "core/base/path_text.h"
#include "core/base/util.h"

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

std::string write_tree_nodes(const std::vector<TreeNode>& list) { return compact_json(list); }

namespace {

TreeNode make_tree_node(const ScanIndex& index, NodeId id, std::string path) {
  const IndexNode n = index.node(id);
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
  Held held(scan.scan_index);
  const ScanIndex& index = *held;
  NodeId id = index.find(normalize_index_path(path));
  if (id == kNoNode) return std::nullopt;
  // The node's own key: a path sent back as repaired text is answered
  // under the path that names the entry.
  return make_tree_node(index, id, index.path(id));
}

std::vector<TreeNode> list_children(AppScan& scan, std::string_view path) {
  Held held(scan.scan_index);
  const ScanIndex& index = *held;
  std::vector<TreeNode> out;
  NodeId id = index.find(normalize_index_path(path));
  if (id == kNoNode) return out;
  for (NodeId c : index.children(id)) out.push_back(make_tree_node(index, c, index.path(c)));
  sort_by_size(out);
  return out;
}

std::vector<TreeNode> get_largest(AppScan& scan, uint64_t limit, bool dirs_only) {
  Held held(scan.scan_index);
  const ScanIndex& index = *held;
  std::optional<std::string> root;
  {
    Held scan_root(scan.scan_root);
    root = *scan_root;
  }
  const NodeId skip = root ? index.find(normalize_index_path(*root)) : kNoNode;

  // The `limit` largest by size, ties in index order. Each part of the index
  // keeps its own in a bounded heap on (size, position) whose top is the
  // weakest kept node; the order is total, so the best of the parts' best
  // are the best of all.
  struct Cand {
    uint64_t size;
    NodeId id;
  };
  auto better = [](const Cand& a, const Cand& b) { return a.size != b.size ? a.size > b.size : a.id < b.id; };
  if (limit == 0 || index.empty()) return {};
  const size_t keep = static_cast<size_t>(std::min<uint64_t>(limit, index.size()));
  const size_t n = index.id_count();
  const size_t parts = std::min<size_t>(64, n / 16384 + 1);
  std::vector<std::vector<Cand>> best(parts);
  tbb::parallel_for(size_t{0}, parts, [&](size_t p) {
    std::vector<Cand>& heap = best[p];
    const size_t begin = p * n / parts, end = (p + 1) * n / parts;
    heap.reserve(std::min(keep, end - begin));
    for (size_t i = begin; i < end; ++i) {
      const NodeId id = static_cast<NodeId>(i);
      if (!index.contains(id) || id == skip) continue;
      const IndexNode node = index.node(id);
      if ((dirs_only && !node.isDir()) || node.sizeOnDisk == 0) continue;
      Cand c{node.sizeOnDisk, id};
      if (heap.size() < keep) {
        heap.push_back(c);
        std::push_heap(heap.begin(), heap.end(), better);
      } else if (better(c, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), better);
        heap.back() = c;
        std::push_heap(heap.begin(), heap.end(), better);
      }
    }
  });
  std::vector<Cand> top;
  for (const auto& b : best) top.insert(top.end(), b.begin(), b.end());
  const size_t kept = std::min(keep, top.size());
  std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(kept), top.end(), better);
  top.resize(kept);
  std::vector<TreeNode> out;
  out.reserve(top.size());
  for (const Cand& c : top) out.push_back(make_tree_node(index, c.id, index.path(c.id)));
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
  auto name = last_component(p);
  t.name = name && is_valid_utf8(*name) ? std::string(*name) : utf8_lossy(p);
  t.isDir = dir;
  t.logicalSize = measured;
  t.sizeOnDisk = measured;
  t.itemCount = dir ? 0 : 1;
  return t;
}

namespace {

// Each removed path as an index key, resolved once for the whole call. An
// empty text names no path.
std::vector<std::string> removed_keys(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const auto& p : paths)
    if (std::string k = normalize_index_path(p); !k.empty()) keys.push_back(std::move(k));
  return keys;
}

// Step 1: every removed key leaves the index with its subtree, its sizes and
// counts taken off its ancestors. The scan root or a folder above it gone
// empties the index.
void prune_index(ScanIndex& index, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (index.empty()) return;
    const PathTree& tree = *index.tree();
    if (covers(key, tree.root_key())) {
      index.clear();
      return;
    }
    const NodeId id = index.find(key);
    if (id == kNoNode) continue;
    const IndexNode n = index.node(id);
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
    if (parent != kNoNode && index.contains(parent) && n.linked()) index.unlink(id);
    for (NodeId a = parent; a != kNoNode; a = index.parent(a))
      if (index.contains(a)) index.take_off(a, logical, disk, amount);
    for (NodeId k : subtree) index.erase(k);
  }
}

// Step 2: the flat list keeps only the entries outside every removed path.
void prune_find_list(FindList& find, const std::vector<std::string>& keys) {
  if (find.empty()) return;
  const PathTree& tree = *find.tree();
  std::vector<uint8_t> gone(tree.size(), 0);
  for (const auto& key : keys) {
    if (covers(key, tree.root_key())) {
      find.clear();
      return;
    }
    if (NodeId id = tree.find(key); id != kNoNode) gone[id] = 1;
  }
  // At or below a removed path: a node whose parent is gone is gone.
  for (size_t i = 1; i < gone.size(); ++i) gone[i] |= gone[tree.parent(static_cast<NodeId>(i))];
  find.ensure_named().retain([&](const FindEntry& e) { return !gone[e.node]; });
}

// The root the summary describes, as an index key: the scan root, else the
// summary's own root; nothing without either. Takes scan_root, then
// current_summary (the caller may hold scan_index).
std::optional<std::string> summary_root(AppScan& scan) {
  Held scan_root(scan.scan_root);
  if (*scan_root) return normalize_index_path(utf8_lossy(**scan_root));
  Held summary(scan.current_summary);
  if (!*summary) return std::nullopt;
  return (*summary)->root;
}

// Step 3: the summary's totals, volume and overview measured again from the
// pruned index.
struct SummaryRefresh {
  uint64_t logical = 0, disk = 0, items = 0;
  VolumeInfo volume;
  Overview overview;
};

SummaryRefresh measure_summary(const ScanIndex& index, const std::string& root) {
  SummaryRefresh r;
  r.volume = volume_info(root);
  r.overview = build_overview(index, root, r.volume.totalBytes, r.volume.usedBytes);
  if (NodeId id = index.find(root); id != kNoNode) {
    r.logical = index.node(id).logicalSize;
    r.disk = index.node(id).sizeOnDisk;
    r.items = index.node(id).itemCount;
  }
  return r;
}

std::optional<ScanSummary> apply_refresh(AppScan& scan, SummaryRefresh r) {
  Held held(scan.current_summary);
  auto& summary = *held;
  if (!summary) return std::nullopt;
  summary->totalLogical = r.logical;
  summary->totalOnDisk = r.disk;
  summary->totalItems = r.items;
  summary->volume = r.volume;
  summary->overview = std::move(r.overview);
  if (int64_t now = now_unix(); now >= 0) summary->scannedAt = now;
  return summary;
}

}  // namespace

std::optional<ScanSummary> prune_removed_paths(AppScan& scan, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    Held summary(scan.current_summary);
    return *summary;
  }
  const std::vector<std::string> keys = removed_keys(paths);

  SummaryRefresh refresh;
  {
    Held index(scan.scan_index);
    prune_index(*index, keys);
    {
      Held find(scan.find_index);
      prune_find_list(*find, keys);
    }
    const std::optional<std::string> root = summary_root(scan);
    if (!root) return std::nullopt;
    refresh = measure_summary(*index, *root);
  }
  return apply_refresh(scan, std::move(refresh));
}

}  // namespace qv
