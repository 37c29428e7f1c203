#pragma once
// The flat list of scanned entries that the search reads: every entry of a
// scan but the root, in walk order, with its lower-cased name in one search
// text. Its paths, names and scan-time values are those of the PathTree it
// shares with the scan index (core/model/index.h), which never changes once
// built, so the list answers them even after removals.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/index.h"

namespace qv {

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
