#pragma once
// The scan index and the flat list of scanned entries.
//
// A scan of a home folder holds millions of entries, so both are compact:
// every path is a node of one PathTree (an arena with integer ids, each name
// stored once). The tree is immutable once the scan has built it and is
// shared by the index and the flat list. It also holds what the scan measured
// for each node (NodeValues), once for both: the flat list answers these
// scan-time values even after removals, and the index reads them wherever a
// removal has not changed them. What removals change (membership, children
// links, and the sizes of a removed path's ancestors) lives in the index
// itself: a flags byte per node and a small map of the changed nodes.
//
// Node ids grow in walk order, so a node's id is always larger than its
// parent's: a reverse pass over the ids sees every child before its parent.
//
// Keys: a node's key is its path as the file system names it, bytes that are
// not valid UTF-8 included (they are repaired only where a path leaves as
// JSON), so that every path built from the index names the real entry. The
// root's key is the scanned root's path; every other key is its parent's
// key, "/" and its name. Looking a key up answers what a map keyed by these
// paths would answer: the children of a folder with few of them are compared
// in its children list, those of larger folders go through a (parent, name)
// hash table. A path that the page sends back arrives as its repaired text:
// a component that names no child exactly is taken as the repaired text of
// the one listed child whose name it repairs to (see find()).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <type_traits>
#include <vector>

namespace qv {

using NodeId = uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;
inline constexpr int64_t kNoTime = INT64_MIN;

// A vector in fixed-size blocks: growing never copies what is already stored,
// so the peak stays close to the final size.
template <typename T, unsigned Shift = 14>
class ChunkedVector {
  // Blocks are raw storage: an element is written once, when it is added,
  // rather than zeroed first and written again.
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  static constexpr size_t kBlock = size_t{1} << Shift;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return blocks_[i >> Shift][i & (kBlock - 1)]; }
  const T& operator[](size_t i) const { return blocks_[i >> Shift][i & (kBlock - 1)]; }
  T& back() { return (*this)[size_ - 1]; }
  void push_back(const T& v) {
    if ((size_ >> Shift) == blocks_.size()) blocks_.push_back(new_block());
    std::construct_at(&(*this)[size_++], v);
  }
  // Grows to n elements, to be written (from several threads if need be)
  // before they are read: the new ones hold no value yet.
  void grow_to(size_t n) {
    while (size_ < n) {
      if ((size_ >> Shift) == blocks_.size()) blocks_.push_back(new_block());
      const size_t end = std::min(n, blocks_.size() << Shift);
      std::uninitialized_default_construct_n(&(*this)[size_], end - size_);
      size_ = end;
    }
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
  struct Free {
    void operator()(T* p) const { std::allocator<T>().deallocate(p, kBlock); }
  };
  using Block = std::unique_ptr<T[], Free>;
  static Block new_block() { return Block(std::allocator<T>().allocate(kBlock)); }

  std::vector<Block> blocks_;
  size_t size_ = 0;
};

// Names, each stored once, in blocks that never move; offsets below 2^40.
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

// What the scan measured for one node: a file's own sizes and time; a
// folder's totals over its subtree and the newest time in it; the number of
// its children in the index.
struct NodeValues {
  uint64_t logicalSize = 0;
  uint64_t sizeOnDisk = 0;
  int64_t modified = kNoTime;
  uint32_t childCount = 0;

  // A count is held in 32 bits: no real one reaches UINT32_MAX (ids are 32
  // bits), which stands for a count that saturated and reads as UINT64_MAX.
  uint64_t itemCount() const { return items_ == UINT32_MAX ? UINT64_MAX : items_; }
  void set_itemCount(uint64_t n) { items_ = n >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

 private:
  uint32_t items_ = 0;
};

class PathTree {
 public:
  // 20 bytes: the name's offset in the pool takes 40 bits (1 TiB of names,
  // far more than memory holds), in two parts so that nothing needs 8-byte
  // alignment.
  struct Node {
    NodeId parent = kNoNode;
    NodeId first_child = kNoNode;  // children in walk order (linked nodes only)
    NodeId next_sibling = kNoNode;
    uint32_t name_lo = 0;  // the name's offset: bits 0-31
    uint8_t name_hi = 0;   // bits 32-39
    uint8_t flags = 0;
    uint16_t name_len = 0;

    uint64_t name_off() const { return uint64_t{name_hi} << 32 | name_lo; }
  };
  static_assert(sizeof(Node) == 20);

  // A folder with at most this many children in its list is looked up by
  // walking that list; the children of larger ones go into the table.
  static constexpr uint32_t kListedChildren = 32;

  explicit PathTree(std::string root_key);

  const std::string& root_key() const { return root_key_; }
  size_t size() const { return nodes_.size(); }
  const Node& node(NodeId id) const { return nodes_[id]; }
  NodeId parent(NodeId id) const { return nodes_[id].parent; }
  const NodeValues& values(NodeId id) const { return values_[id]; }
  // The node's last component as text (for the root: its key).
  std::string_view component(NodeId id) const;
  // The node's key.
  std::string path(NodeId id) const;
  void append_path(NodeId id, std::string& out) const;

  // The node of a key, or kNoNode. Answers tree membership only; whether the
  // key is still in an index is the index's matter. A component (or the root)
  // that matches nothing exactly and holds U+FFFD matches the one listed
  // child (or the root) whose name is not valid UTF-8 and repairs to it;
  // when several do, the text names none of them.
  NodeId find(std::string_view key) const;
  NodeId find_child(NodeId parent, std::string_view name) const;

  // Building (scan thread only, before the tree is shared). The builder
  // makes sure that no (parent, name) pair is added twice.
  NodeId add(NodeId parent, std::string_view name, uint8_t flags);
  NodeValues& values_mut(NodeId id) { return values_[id]; }
  // Appends `child` after `last` (kNoNode: as the first child) in `parent`'s
  // children.
  void append_child(NodeId parent, NodeId child, NodeId last);
  NodeId last_child(NodeId parent) const;
  // Builds the lookup table, in parallel; find() works from then on.
  void build_table();
  // Leaves the table to be built when it is first needed: the first find()
  // (from any thread) or ensure_table() builds it, the others wait for it.
  void table_later();
  void ensure_table() const;

 private:
  uint64_t hash_of(NodeId parent, std::string_view name) const;
  NodeId find_repaired_child(NodeId parent, std::string_view text) const;
  bool named(NodeId id, std::string_view name) const {
    const Node& n = nodes_[id];
    return n.name_len == name.size() && pool_.get(n.name_off(), n.name_len) == name;
  }
  void fill_table() const;

  enum : uint8_t { kTableReady, kTableLater, kTableBuilding };

  std::string root_key_;
  std::string root_text_;  // the root key repaired
  ChunkedVector<Node> nodes_;
  ChunkedVector<NodeValues> values_;
  NamePool pool_;
  // Written only while the table is built, before it is marked ready. The
  // table holds the children of the folders marked in `many_` and the nodes
  // that are in no children list (places created for an entry whose own
  // folder could not be read).
  mutable std::vector<uint32_t> table_;  // node id + 1, 0 = free
  mutable size_t mask_ = 0;
  mutable std::vector<uint64_t> many_;  // a bit per node: more than kListedChildren children
  mutable std::atomic<uint8_t> table_state_{kTableReady};
};

// What the index holds for one node, assembled (the name and the children
// come from the tree; see ScanIndex).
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
    kChanged = 16,  // a removal changed its sizes, count or children (ScanIndex's map)
  };
};

// The index: the tree's scan-time values, the flags of each node, and the
// values of the few nodes that removals have changed since.
class ScanIndex {
 public:
  ScanIndex() = default;
  // `flags`: every node's IndexNode flags (kChanged clear).
  ScanIndex(std::shared_ptr<const PathTree> tree, std::string root_name, ChunkedVector<uint8_t> flags);

  void clear();
  bool empty() const { return live_ == 0; }
  size_t size() const { return live_; }
  const PathTree* tree() const { return tree_.get(); }
  std::shared_ptr<const PathTree> shared_tree() const { return tree_; }
  // Upper bound for ids (removed nodes included).
  size_t id_count() const { return flags_.size(); }

  // The node of a key that is in the index, or kNoNode.
  NodeId find(std::string_view key) const;
  bool contains(NodeId id) const { return id < flags_.size() && (flags_[id] & IndexNode::kInIndex); }
  // A folder that is in the index.
  bool is_dir(NodeId id) const {
    constexpr uint8_t kDirIn = IndexNode::kIsDir | IndexNode::kInIndex;
    return id < flags_.size() && (flags_[id] & kDirIn) == kDirIn;
  }
  IndexNode node(NodeId id) const {
    const uint8_t f = flags_[id];
    const NodeValues& v = tree_->values(id);
    IndexNode n{v.logicalSize, v.sizeOnDisk, v.itemCount(), v.modified, v.childCount, f};
    if (f & IndexNode::kChanged) {
      const Changed& c = changed_.at(id);
      n.logicalSize = c.logicalSize;
      n.sizeOnDisk = c.sizeOnDisk;
      n.itemCount = c.itemCount;
      n.childCount = c.childCount;
    }
    return n;
  }
  std::string path(NodeId id) const { return tree_->path(id); }
  // The node's name: the root label for the root, else its last component
  // as listed.
  std::string name(NodeId id) const;
  // Children still in the index, in walk order.
  std::vector<NodeId> children(NodeId id) const;
  NodeId parent(NodeId id) const { return id == 0 ? kNoNode : tree_->parent(id); }

  // Removals. Takes the node out of the index (children links stay in the
  // tree).
  void erase(NodeId id);
  // Takes the node out of its parent's children.
  void unlink(NodeId id);
  // Takes a removed subtree's sizes and count off the node (down to 0).
  void take_off(NodeId id, uint64_t logical, uint64_t disk, uint64_t items);

 private:
  struct Changed {
    uint64_t logicalSize, sizeOnDisk, itemCount;
    uint32_t childCount;
  };
  Changed& changed(NodeId id);

  std::shared_ptr<const PathTree> tree_;
  std::string root_name_;
  ChunkedVector<uint8_t> flags_;
  std::unordered_map<NodeId, Changed> changed_;
  size_t live_ = 0;
};

// The kinds of file the search filters by, by lower-cased extension; every
// entry carries its own (FindEntry::kind), so that a kind filter never reads
// the names.
enum class ExtKind : uint8_t { None, Code, Images, Videos, Documents, Archives };
uint8_t ext_kind(std::string_view ext);

// One scanned entry (all but the root), in walk order: what the search
// reads of it besides its name. Where its lower-cased name starts is kept in
// an array of its own (NamedFindList::start). Its sizes are its node's
// scan-time values in the tree (a folder's are its subtree's); its time is
// the one the walk recorded for it (NamedFindList::modified).
struct FindEntry {
  NodeId node = kNoNode;   // its key in the tree
  uint16_t lower_len = 0;  // the lower-cased name's length
  uint16_t ext_len = 0;    // the extension: the last ext_len bytes of the lower-cased name
  uint8_t kind = 0;        // ExtKind of its extension
  bool isDir = false;
};
static_assert(sizeof(FindEntry) == 12);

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
  // Appends a block filled elsewhere (FindList::name_entries), `used` bytes
  // of it.
  void adopt(std::unique_ptr<char[]> block, uint32_t used) {
    blocks_.push_back(std::move(block));
    used_.push_back(used);
  }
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

// The flat list with every entry's lower-cased name: what the search reads.
// One is built whole with push_back, or handed out by FindList::ensure_named()
// once the names of a list built without them are worked out, so every entry
// of a NamedFindList has its name.
class NamedFindList {
 public:
  NamedFindList() = default;
  explicit NamedFindList(std::shared_ptr<const PathTree> tree) : tree_(std::move(tree)) {}

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  const FindEntry& operator[](size_t i) const { return entries_[i]; }
  const PathTree* tree() const { return tree_.get(); }
  // The tree is immutable, so a holder can build paths after the lock is gone.
  std::shared_ptr<const PathTree> shared_tree() const { return tree_; }
  const SearchText& text() const { return text_; }
  // Where entry i's lower-cased name starts in text(); apart from the
  // entries, so that finding the entry of a text position reads few cache
  // lines.
  uint32_t start(size_t i) const { return starts_[i]; }

  // The entry's path (its key).
  std::string path(const FindEntry& e) const { return tree_->path(e.node); }
  // The name the walk recorded: the last component as listed.
  std::string_view name(const FindEntry& e) const;
  // Entry i's name in lower case (full Unicode mapping).
  std::string_view name_lower(size_t i) const { return text_.get(starts_[i], entries_[i].lower_len); }
  // Entry i's lower-cased extension: after the last "." unless that is the
  // first character; empty for folders and for names that are not UTF-8
  // (whose lower-cased name is that of their repaired text).
  std::string_view ext(size_t i) const {
    const FindEntry& e = entries_[i];
    return text_.get(starts_[i] + e.lower_len - e.ext_len, e.ext_len);
  }
  // The scan-time sizes of the entry (its node's, whatever removals did since).
  const NodeValues& values(const FindEntry& e) const { return tree_->values(e.node); }
  // The time the walk recorded for entry i.
  std::optional<int64_t> modified(size_t i) const;

  // Building: `lower` is the walk's name lower-cased (for a name that is not
  // UTF-8, its repaired text lower-cased).
  void push_back(FindEntry e, std::string_view lower);
  // Calls visit(entry, time) for every time kept aside (FindList::own_time),
  // in entry order.
  template <typename Visit>
  void visit_own_times(Visit visit) const {
    for (size_t i = 0; i < times_.size(); ++i) visit(entries_[times_[i].entry], times_[i].time);
  }
  // Keeps the entries for which keep(entry) holds, in order (their names stay
  // in the search text, unreferenced).
  template <typename Keep>
  void retain(Keep keep) {
    size_t w = 0, t = 0, tw = 0;
    for (size_t r = 0; r < entries_.size(); ++r) {
      while (t < times_.size() && times_[t].entry < r) ++t;
      if (!keep(entries_[r])) continue;
      if (t < times_.size() && times_[t].entry == r) times_[tw++] = {static_cast<uint32_t>(w), times_[t].time};
      starts_[w] = starts_[r];
      entries_[w++] = entries_[r];
    }
    entries_.truncate(w);
    starts_.truncate(w);
    times_.truncate(tw);
  }

 private:
  friend class FindList;

  // An entry's own time apart from its node's, by entry, in entry order.
  struct OwnTime {
    uint32_t entry;
    int64_t time;
  };

  std::shared_ptr<const PathTree> tree_;
  ChunkedVector<FindEntry> entries_;
  ChunkedVector<uint32_t> starts_;  // one per entry, except in a FindList that waits for its names
  ChunkedVector<OwnTime, 12> times_;
  SearchText text_;
};

// The flat list as the scan builds it, in two steps: the entries are added
// in walk order without their names, then ensure_named() works out every
// lower-cased name from the tree (in parallel) and stores them in the same
// order, with the same offsets, lengths and kinds that push_back would have
// given. What reads the names (and what reorders the list) goes through the
// NamedFindList that ensure_named() hands out, so that nothing reads the
// names of a list that has none yet.
class FindList : private NamedFindList {
 public:
  FindList() = default;
  explicit FindList(std::shared_ptr<const PathTree> tree) : NamedFindList(std::move(tree)) {}
  // A list built with its names.
  FindList(NamedFindList named) : NamedFindList(std::move(named)) {}

  // What a list reads of its entries with or without their names.
  using NamedFindList::empty;
  using NamedFindList::modified;
  using NamedFindList::name;
  using NamedFindList::operator[];
  using NamedFindList::path;
  using NamedFindList::shared_tree;
  using NamedFindList::size;
  using NamedFindList::tree;
  using NamedFindList::values;
  using NamedFindList::visit_own_times;

  void clear() {
    NamedFindList::clear();
    unnamed_ = false;
  }
  void push_unnamed(FindEntry e) {
    entries_.push_back(e);
    unnamed_ = true;
  }
  // The time the walk recorded for the entry pushed last, where it may differ
  // from its node's time (a folder's node has its subtree's newest); once the
  // nodes' values are final, ensure_named() keeps only those that differ.
  void own_time(int64_t t) { times_.push_back({static_cast<uint32_t>(entries_.size() - 1), t}); }

  // Whether entries pushed unnamed wait for their names.
  bool named() const { return !unnamed_; }
  // Works out the names and settles the times of entries pushed unnamed
  // (once the nodes' values are final), unless the list is named already,
  // and hands out the named list. Whoever reads the names or reorders the
  // list calls it, under the list's lock.
  NamedFindList& ensure_named() {
    if (unnamed_) {
      name_entries();
      settle_times();
    }
    return *this;
  }

 private:
  void name_entries();
  void settle_times();

  bool unnamed_ = false;
};

}  // namespace qv
