#pragma once
// The scan index and the flat list of scanned entries.
//
// A scan of a home folder holds millions of entries, so both are compact:
// every path is a node of one PathTree (an arena with integer ids, each name
// stored once, lookups through a (parent, name) hash table). The tree is
// immutable once the scan has built it and is shared by the index and the
// flat list; what removals change (sizes, membership, children links) lives in
// the index itself.
//
// Node ids grow in walk order, so a node's id is always larger than its
// parent's: a reverse pass over the ids sees every child before its parent.
//
// Keys: a node's key is its path text (invalid UTF-8 replaced by U+FFFD). The
// root's key is the scanned root's text; every other key is its parent's key,
// "/" and its name. Looking a key up answers what a map keyed by these texts
// would answer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using NodeId = uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;
inline constexpr int64_t kNoTime = INT64_MIN;

// A vector in fixed-size blocks: growing never copies what is already stored,
// so the peak stays close to the final size.
template <typename T, unsigned Shift = 14>
class ChunkedVector {
 public:
  static constexpr size_t kBlock = size_t{1} << Shift;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return blocks_[i >> Shift][i & (kBlock - 1)]; }
  const T& operator[](size_t i) const { return blocks_[i >> Shift][i & (kBlock - 1)]; }
  T& back() { return (*this)[size_ - 1]; }
  void push_back(const T& v) {
    if ((size_ >> Shift) == blocks_.size()) blocks_.push_back(std::make_unique<T[]>(kBlock));
    (*this)[size_++] = v;
  }
  // Keeps the first n elements and releases the blocks no longer used.
  void truncate(size_t n) {
    if (n >= size_) return;
    size_ = n;
    blocks_.resize((n + kBlock - 1) >> Shift);
  }
  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

// Names, each stored once, in blocks that never move.
class NamePool {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;
  uint64_t add(std::string_view s);
  std::string_view get(uint64_t off, size_t len) const {
    return {blocks_[off / kBlock].get() + off % kBlock, len};
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = kBlock;  // in the last block
};

// Flags of a tree node.
enum : uint8_t {
  kNameInvalid = 1,  // the name on disk is not valid UTF-8
};

class PathTree {
 public:
  struct Node {
    uint64_t name_off = 0;
    NodeId parent = kNoNode;
    NodeId first_child = kNoNode;  // children in walk order (linked nodes only)
    NodeId next_sibling = kNoNode;
    uint16_t name_len = 0;
    uint8_t flags = 0;
  };

  explicit PathTree(std::string root_key);

  const std::string& root_key() const { return root_key_; }
  size_t size() const { return nodes_.size(); }
  const Node& node(NodeId id) const { return nodes_[id]; }
  NodeId parent(NodeId id) const { return nodes_[id].parent; }
  // The node's last component as text (for the root: its key).
  std::string_view component(NodeId id) const;
  // The node's key.
  std::string path(NodeId id) const;
  void append_path(NodeId id, std::string& out) const;

  // The node of a key, or kNoNode. Answers tree membership only; whether the
  // key is still in an index is the index's matter.
  NodeId find(std::string_view key) const;
  NodeId find_child(NodeId parent, std::string_view name) const;

  // Building (scan thread only, before the tree is shared). The builder
  // makes sure that no (parent, name) pair is added twice.
  NodeId add(NodeId parent, std::string_view name, uint8_t flags);
  // Appends `child` after `last` (kNoNode: as the first child) in `parent`'s
  // children.
  void append_child(NodeId parent, NodeId child, NodeId last);
  NodeId last_child(NodeId parent) const;
  // Builds the (parent, name) table, in parallel; find() works from then on.
  void build_table();
  // Leaves the table to be built when it is first needed: the first find()
  // (from any thread) or ensure_table() builds it, the others wait for it.
  void table_later();
  void ensure_table() const;

 private:
  uint64_t hash_of(NodeId parent, std::string_view name) const;
  void fill_table() const;

  enum : uint8_t { kTableReady, kTableLater, kTableBuilding };

  std::string root_key_;
  ChunkedVector<Node> nodes_;
  NamePool pool_;
  // The table is written only while it is built, before it is marked ready.
  mutable std::vector<uint32_t> table_;  // node id + 1, 0 = free
  mutable size_t mask_ = 0;
  mutable std::atomic<uint8_t> table_state_{kTableReady};
};

// What the index holds for one node (the name and the children come from the
// tree; see ScanIndex).
struct IndexNode {
  uint64_t logicalSize = 0;
  uint64_t sizeOnDisk = 0;
  uint64_t itemCount = 0;
  int64_t modified = kNoTime;
  uint32_t childCount = 0;  // linked children that are still in the index
  uint8_t flags = 0;        // kIn* below

  bool isDir() const { return flags & kIsDir; }
  bool in_index() const { return flags & kInIndex; }
  bool linked() const { return flags & kLinked; }
  std::optional<int64_t> modified_opt() const {
    return modified == kNoTime ? std::nullopt : std::optional<int64_t>(modified);
  }

  enum : uint8_t {
    kIsDir = 1,
    kInIndex = 2,   // the key is in the index
    kLinked = 4,    // the key is in its parent's children list
    kImplicit = 8,  // created as the parent of an entry whose own record is missing
  };
};

class ScanIndex {
 public:
  ScanIndex() = default;
  ScanIndex(std::shared_ptr<const PathTree> tree, std::string root_name, ChunkedVector<IndexNode> nodes);

  void clear();
  bool empty() const { return live_ == 0; }
  size_t size() const { return live_; }
  const PathTree* tree() const { return tree_.get(); }
  std::shared_ptr<const PathTree> shared_tree() const { return tree_; }
  // Upper bound for ids (removed nodes included).
  size_t id_count() const { return nodes_.size(); }

  // The node of a key that is in the index, or kNoNode.
  NodeId find(std::string_view key) const;
  bool contains(NodeId id) const { return id < nodes_.size() && nodes_[id].in_index(); }
  const IndexNode& node(NodeId id) const { return nodes_[id]; }
  IndexNode& node_mut(NodeId id) { return nodes_[id]; }
  std::string path(NodeId id) const { return tree_->path(id); }
  // The node's name: the root label for the root, "." (or "?" for a folder
  // created only as a parent) for a name that is not valid UTF-8.
  std::string name(NodeId id) const;
  // Children still in the index, in walk order.
  std::vector<NodeId> children(NodeId id) const;
  NodeId parent(NodeId id) const { return id == 0 ? kNoNode : tree_->parent(id); }

  // Takes the node out of the index (children links stay in the tree).
  void erase(NodeId id);

 private:
  std::shared_ptr<const PathTree> tree_;
  std::string root_name_;
  ChunkedVector<IndexNode> nodes_;
  size_t live_ = 0;
};

// The kinds of file the search filters by, by lower-cased extension; every
// entry carries its own (FindEntry::kind), so that a kind filter never reads
// the names.
enum class ExtKind : uint8_t { None, Code, Images, Videos, Documents, Archives };
uint8_t ext_kind(std::string_view ext);

// One scanned entry (all but the root), in walk order.
struct FindEntry {
  NodeId node = kNoNode;        // its key in the tree
  uint32_t lower = 0;           // where its lower-cased name starts in the list's SearchText
  uint64_t logicalSize = 0;     // after aggregation: a folder carries its subtree's sizes
  uint64_t sizeOnDisk = 0;
  int64_t modified_raw = kNoTime;  // the time the walk recorded
  bool isDir = false;
  uint8_t kind = 0;             // ExtKind of its extension
  uint16_t lower_len = 0;
  uint16_t ext_len = 0;         // the extension: the last ext_len bytes of the lower-cased name

  std::optional<int64_t> modified() const {
    return modified_raw == kNoTime ? std::nullopt : std::optional<int64_t>(modified_raw);
  }
};

// What the search reads: every entry's lower-cased name, each followed by a
// NUL byte, in blocks that never move, in walk order. A name lies whole
// inside one block, so a block can be searched with one memmem call; since
// no name holds a NUL, a needle without one never matches across two names.
// Offsets are block * kBlock + position, in 32 bits: up to 4 GiB of names
// (about 150 million entries), after which further names are stored empty.
// Offset 0 holds the empty name.
class SearchText {
 public:
  static constexpr unsigned kShift = 20;
  static constexpr size_t kBlock = size_t{1} << kShift;
  static constexpr size_t kMaxBlocks = size_t{1} << (32 - kShift);

  // Stores a name; answers its offset, or 0 (the empty name) when there is
  // no room left.
  uint32_t add(std::string_view lower);
  std::string_view get(uint32_t off, size_t len) const {
    return {blocks_[off >> kShift].get() + (off & (kBlock - 1)), len};
  }
  size_t blocks() const { return blocks_.size(); }
  // The stored bytes of one block.
  std::string_view block(size_t b) const { return {blocks_[b].get(), used_[b]}; }
  void clear() {
    blocks_.clear();
    used_.clear();
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<uint32_t> used_;
};

class FindList {
 public:
  FindList() = default;
  explicit FindList(std::shared_ptr<const PathTree> tree) : tree_(std::move(tree)) {}

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  const FindEntry& operator[](size_t i) const { return entries_[i]; }
  FindEntry& at_mut(size_t i) { return entries_[i]; }
  const PathTree* tree() const { return tree_.get(); }
  // The tree is immutable, so a holder can build paths after the lock is gone.
  std::shared_ptr<const PathTree> shared_tree() const { return tree_; }
  const SearchText& text() const { return text_; }
  // Where entry i's lower-cased name starts in text() (entry i's `lower`),
  // kept apart as well so that finding the entry of a text position reads
  // few cache lines.
  uint32_t start(size_t i) const { return starts_[i]; }

  // The entry's path (its key).
  std::string path(const FindEntry& e) const { return tree_->path(e.node); }
  // The name the walk recorded: the last component, "." when it is not UTF-8.
  std::string_view name(const FindEntry& e) const;
  // The name in lower case (full Unicode mapping).
  std::string_view name_lower(const FindEntry& e) const { return text_.get(e.lower, e.lower_len); }
  // The lower-cased extension: after the last "." unless that is the first
  // character; empty for folders and for names that are not UTF-8.
  std::string_view ext(const FindEntry& e) const {
    return text_.get(e.lower + e.lower_len - e.ext_len, e.ext_len);
  }

  // Building: `lower` is the walk's name lower-cased (ignored for a name that
  // is not UTF-8, whose recorded name is ".").
  void push_back(FindEntry e, std::string_view lower);
  // Keeps the entries for which keep(entry) holds, in order (their names stay
  // in the search text, unreferenced).
  template <typename Keep>
  void retain(Keep keep) {
    size_t w = 0;
    for (size_t r = 0; r < entries_.size(); ++r)
      if (keep(entries_[r])) {
        starts_[w] = entries_[r].lower;
        entries_[w++] = entries_[r];
      }
    entries_.truncate(w);
    starts_.truncate(w);
  }

 private:
  std::shared_ptr<const PathTree> tree_;
  ChunkedVector<FindEntry> entries_;
  ChunkedVector<uint32_t> starts_;
  SearchText text_;
};

}  // namespace qv
