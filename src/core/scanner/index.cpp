#include "core/scanner/index.h"

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/util.h"

namespace qv {

namespace {

constexpr std::array<std::string_view, 17> kCode = {"c",   "h",   "ts",  "js",  "rs",  "py",   "go",   "kt",   "cs",
                                                    "rb",  "tsx", "jsx", "cpp", "hpp", "php", "java", "swift"};
constexpr std::array<std::string_view, 11> kImages = {"png",  "jpg",  "gif",  "svg",  "bmp", "tif",
                                                      "jpeg", "heic", "heif", "webp", "tiff"};
constexpr std::array<std::string_view, 6> kVideos = {"mov", "mp4", "m4v", "mkv", "avi", "webm"};
constexpr std::array<std::string_view, 12> kDocuments = {"md",  "pdf", "doc", "txt",  "rtf",  "csv",
                                                         "xls", "ppt", "docx", "xlsx", "pptx", "pages"};
constexpr std::array<std::string_view, 8> kArchives = {"gz", "7z", "xz", "zip", "dmg", "tar", "rar", "bz2"};

// An extension of at most 8 bytes as one number (its bytes in order, the
// rest zero), so that it is compared with each listed one in one step.
constexpr uint64_t pack_ext(std::string_view ext) {
  uint64_t v = 0;
  for (size_t i = 0; i < ext.size(); ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(ext[i])) << (8 * i);
  return v;
}

struct KindKey {
  uint64_t ext;
  ExtKind kind;
};

constexpr size_t kKindSlot(uint64_t ext) { return static_cast<size_t>((ext * 0x9E3779B97F4A7C15ull) >> 57); }

// Every listed extension with its kind in a table of 128 slots (0: free),
// probed from its slot on. An extension in two lists keeps the first one's
// kind, the lists taken in the order they are tried.
constexpr auto kKindKeys = [] {
  std::array<KindKey, 128> out{};
  auto put = [&](const auto& list, ExtKind kind) {
    for (std::string_view e : list) {
      const uint64_t key = pack_ext(e);
      size_t i = kKindSlot(key);
      while (out[i].ext != 0 && out[i].ext != key) i = (i + 1) % out.size();
      if (out[i].ext == 0) out[i] = {key, kind};
    }
  };
  put(kCode, ExtKind::Code);
  put(kImages, ExtKind::Images);
  put(kVideos, ExtKind::Videos);
  put(kDocuments, ExtKind::Documents);
  put(kArchives, ExtKind::Archives);
  return out;
}();
constexpr size_t kLongestExt = [] {
  size_t m = 0;
  for (const KindKey& k : kKindKeys)
    while (m < 8 && (k.ext >> (8 * m)) != 0) ++m;
  return m;
}();
static_assert(kLongestExt <= 8);
static_assert(kCode.size() + kImages.size() + kVideos.size() + kDocuments.size() + kArchives.size() < 96);

// The kind of an extension that holds no NUL byte (as no name does).
uint8_t kind_of_ext(std::string_view ext) {
  // Asked once per entry: no listed extension is empty or longer than
  // kLongestExt.
  if (ext.empty() || ext.size() > kLongestExt) return static_cast<uint8_t>(ExtKind::None);
  const uint64_t key = pack_ext(ext);
  for (size_t i = kKindSlot(key); kKindKeys[i].ext != 0; i = (i + 1) % kKindKeys.size())
    if (kKindKeys[i].ext == key) return static_cast<uint8_t>(kKindKeys[i].kind);
  return static_cast<uint8_t>(ExtKind::None);
}

}  // namespace

uint8_t ext_kind(std::string_view ext) {
  // No listed extension holds a 0 byte (which packing would not tell apart).
  if (ext.find('\0') != std::string_view::npos) return static_cast<uint8_t>(ExtKind::None);
  return kind_of_ext(ext);
}

uint64_t NamePool::add(std::string_view s) {
  if (used_ + s.size() > kBlock) {
    // 2^40 bytes of names would not fit in memory long before.
    if (blocks_.size() >= (uint64_t{1} << 40) / kBlock) throw std::length_error("too many names");
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    used_ = 0;
  }
  uint64_t off = (blocks_.size() - 1) * kBlock + used_;
  if (!s.empty()) std::memcpy(blocks_.back().get() + used_, s.data(), s.size());
  used_ += s.size();
  return off;
}

PathTree::PathTree(std::string root_key) : root_key_(std::move(root_key)), root_text_(utf8_lossy(root_key_)) {
  pool_.add("");
  nodes_.push_back(Node{});
  values_.push_back(NodeValues{});
  table_.assign(1024, 0);
  mask_ = table_.size() - 1;
}

std::string_view PathTree::component(NodeId id) const {
  if (id == 0) return root_key_;
  const Node& n = nodes_[id];
  return pool_.get(n.name_off(), n.name_len);
}

void PathTree::append_path(NodeId id, std::string& out) const {
  if (id == 0) {
    out += root_key_;
    return;
  }
  NodeId chain[64];
  size_t depth = 0;
  std::vector<NodeId> deep;
  for (NodeId c = id; c != 0; c = nodes_[c].parent) {
    if (depth < 64) chain[depth++] = c;
    else deep.push_back(c);
  }
  out += root_key_;
  auto put = [&](NodeId c) {
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += component(c);
  };
  for (size_t i = deep.size(); i-- > 0;) put(deep[i]);
  for (size_t i = depth; i-- > 0;) put(chain[i]);
}

std::string PathTree::path(NodeId id) const {
  std::string out;
  append_path(id, out);
  return out;
}

uint64_t PathTree::hash_of(NodeId parent, std::string_view name) const {
  // The name's hash mixed with the parent, then every bit spread over the
  // low ones that pick the slot (sibling names often differ in one byte).
  uint64_t h = std::hash<std::string_view>{}(name) ^ (static_cast<uint64_t>(parent) * 0x9E3779B97F4A7C15ull);
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h;
}

NodeId PathTree::find_child(NodeId parent, std::string_view name) const {
  ensure_table();
  const bool many = (parent >> 6) < many_.size() && ((many_[parent >> 6] >> (parent & 63)) & 1);
  if (!many) {
    for (NodeId c = nodes_[parent].first_child; c != kNoNode; c = nodes_[c].next_sibling)
      if (named(c, name)) return c;
    // Else it can only be a node in no children list, in the table.
  }
  size_t i = hash_of(parent, name) & mask_;
  for (;;) {
    uint32_t slot = table_[i];
    if (slot == 0) return kNoNode;
    NodeId id = slot - 1;
    if (nodes_[id].parent == parent && named(id, name)) return id;
    i = (i + 1) & mask_;
  }
}

NodeId PathTree::find_repaired_child(NodeId parent, std::string_view text) const {
  if (text.find("\xEF\xBF\xBD") == std::string_view::npos) return kNoNode;
  NodeId found = kNoNode;
  for (NodeId c = nodes_[parent].first_child; c != kNoNode; c = nodes_[c].next_sibling) {
    const std::string_view name = component(c);
    if (is_ascii(name) || utf8_lossy(name) != text) continue;
    if (found != kNoNode) return kNoNode;  // two names repair to this text
    found = c;
  }
  return found;
}

namespace {

// Whether `key` lies below `root`; `rest` is then the part after its "/".
bool below_root(std::string_view key, std::string_view root, std::string_view& rest) {
  if (root == "/") {
    if (key.empty() || key[0] != '/') return false;
    rest = key.substr(1);
    return true;
  }
  if (key.size() <= root.size() + 1 || key.compare(0, root.size(), root) != 0 || key[root.size()] != '/')
    return false;
  rest = key.substr(root.size() + 1);
  return true;
}

}  // namespace

NodeId PathTree::find(std::string_view key) const {
  if (key == root_key_) return 0;
  std::string_view rest;
  if (!below_root(key, root_key_, rest)) {
    // A root whose name is not valid UTF-8, named by its repaired text.
    if (root_text_ == root_key_) return kNoNode;
    if (key == root_text_) return 0;
    if (!below_root(key, root_text_, rest)) return kNoNode;
  }
  NodeId cur = 0;
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view comp = rest.substr(0, slash);
    if (comp.empty()) return kNoNode;
    NodeId next = find_child(cur, comp);
    if (next == kNoNode) next = find_repaired_child(cur, comp);
    if (next == kNoNode) return kNoNode;
    cur = next;
    if (slash == std::string_view::npos) return cur;
    rest.remove_prefix(slash + 1);
  }
}

NodeId PathTree::add(NodeId parent, std::string_view name, uint8_t flags) {
  Node n;
  const uint64_t off = pool_.add(name);
  n.name_lo = static_cast<uint32_t>(off);
  n.name_hi = static_cast<uint8_t>(off >> 32);
  n.name_len = static_cast<uint16_t>(name.size());
  n.parent = parent;
  n.flags = flags;
  NodeId id = static_cast<NodeId>(nodes_.size());
  nodes_.push_back(n);
  values_.push_back(NodeValues{});
  return id;
}

void PathTree::append_child(NodeId parent, NodeId child, NodeId last) {
  if (last == kNoNode) nodes_[parent].first_child = child;
  else nodes_[last].next_sibling = child;
}

NodeId PathTree::last_child(NodeId parent) const {
  NodeId last = kNoNode;
  for (NodeId c = nodes_[parent].first_child; c != kNoNode; c = nodes_[c].next_sibling) last = c;
  return last;
}

void PathTree::build_table() {
  fill_table();
  table_state_.store(kTableReady, std::memory_order_release);
}

void PathTree::table_later() { table_state_.store(kTableLater, std::memory_order_release); }

void PathTree::ensure_table() const {
  uint8_t state = table_state_.load(std::memory_order_acquire);
  if (state == kTableReady) return;
  if (state == kTableLater &&
      table_state_.compare_exchange_strong(state, kTableBuilding, std::memory_order_acq_rel)) {
    fill_table();
    table_state_.store(kTableReady, std::memory_order_release);
    table_state_.notify_all();
    return;
  }
  while ((state = table_state_.load(std::memory_order_acquire)) != kTableReady) table_state_.wait(state);
}

void PathTree::fill_table() const {
  const size_t count = nodes_.size();
  std::vector<uint64_t> listed;
  many_.assign((count + 63) / 64, 0);
  auto set_bit = [](std::vector<uint64_t>& bits, size_t i) {
    std::atomic_ref<uint64_t>(bits[i >> 6]).fetch_or(uint64_t{1} << (i & 63), std::memory_order_relaxed);
  };
  auto bit = [](const std::vector<uint64_t>& bits, size_t i) { return (bits[i >> 6] >> (i & 63)) & 1; };
  // Which folders have many children, and which nodes are in a list at all.
  // A tree the scan built counts each folder's list in its values: when the
  // counts add up to every node but the root, every node is in a list and
  // the folder bits come from the counts, without walking the lists.
  std::atomic<size_t> in_lists{0}, in_many{0};
  constexpr size_t kChunk = 4096;  // a multiple of 64: one chunk's bits are its own words
  std::atomic<size_t> counted{0};
  tbb::parallel_for(size_t{0}, (count + kChunk - 1) / kChunk, [&](size_t c) {
    size_t here = 0;
    for (size_t p = c * kChunk; p < std::min(count, (c + 1) * kChunk); ++p) here += values_[p].childCount;
    counted += here;
  });
  const bool all_listed = counted == count - 1;
  if (all_listed) {
    tbb::parallel_for(size_t{0}, (count + kChunk - 1) / kChunk, [&](size_t c) {
      size_t many_here = 0;
      for (size_t p = c * kChunk; p < std::min(count, (c + 1) * kChunk); ++p)
        if (const uint32_t k = values_[p].childCount; k > kListedChildren) {
          many_[p >> 6] |= uint64_t{1} << (p & 63);
          many_here += k;
        }
      in_many += many_here;
    });
    in_lists = count - 1;
  } else {
    listed.assign((count + 63) / 64, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 4096), [&](const tbb::blocked_range<size_t>& r) {
      size_t listed_here = 0, many_here = 0;
      for (size_t p = r.begin(); p != r.end(); ++p) {
        uint32_t k = 0;
        for (NodeId c = nodes_[p].first_child; c != kNoNode; c = nodes_[c].next_sibling) {
          set_bit(listed, c);
          ++k;
        }
        listed_here += k;
        if (k > kListedChildren) {
          set_bit(many_, p);
          many_here += k;
        }
      }
      in_lists += listed_here;
      in_many += many_here;
    });
  }
  const size_t entries = in_many + (count - 1 - in_lists);
  size_t want = 1024;
  while (want < entries + entries / 2) want *= 2;  // at most two thirds full
  table_.assign(want, 0);
  mask_ = want - 1;
  if (entries == 0) return;
  tbb::parallel_for(tbb::blocked_range<size_t>(1, count, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t id = r.begin(); id != r.end(); ++id) {
      const Node& n = nodes_[id];
      if ((all_listed || bit(listed, id)) && !bit(many_, n.parent)) continue;
      size_t i = hash_of(n.parent, pool_.get(n.name_off(), n.name_len)) & mask_;
      for (;;) {
        std::atomic_ref<uint32_t> slot(table_[i]);
        uint32_t expected = 0;
        if (slot.load(std::memory_order_relaxed) == 0 &&
            slot.compare_exchange_strong(expected, static_cast<uint32_t>(id + 1), std::memory_order_relaxed))
          break;
        i = (i + 1) & mask_;
      }
    }
  });
}

ScanIndex::ScanIndex(std::shared_ptr<const PathTree> tree, std::string root_name, ChunkedVector<uint8_t> flags)
    : tree_(std::move(tree)), root_name_(std::move(root_name)), flags_(std::move(flags)) {
  for (size_t i = 0; i < flags_.size(); ++i)
    if (flags_[i] & IndexNode::kInIndex) ++live_;
}

void ScanIndex::clear() {
  tree_.reset();
  root_name_.clear();
  flags_.clear();
  changed_ = {};
  live_ = 0;
}

NodeId ScanIndex::find(std::string_view key) const {
  if (!tree_ || live_ == 0) return kNoNode;
  NodeId id = tree_->find(key);
  return contains(id) ? id : kNoNode;
}

std::string ScanIndex::name(NodeId id) const {
  if (id == 0) return root_name_;
  return std::string(tree_->component(id));
}

std::vector<NodeId> ScanIndex::children(NodeId id) const {
  std::vector<NodeId> out;
  constexpr uint8_t kLive = IndexNode::kInIndex | IndexNode::kLinked;
  for (NodeId c = tree_->node(id).first_child; c != kNoNode; c = tree_->node(c).next_sibling)
    if ((flags_[c] & kLive) == kLive) out.push_back(c);
  return out;
}

void ScanIndex::erase(NodeId id) {
  if (!contains(id)) return;
  flags_[id] &= static_cast<uint8_t>(~IndexNode::kInIndex);
  --live_;
}

ScanIndex::Changed& ScanIndex::changed(NodeId id) {
  if (flags_[id] & IndexNode::kChanged) return changed_.at(id);
  flags_[id] |= IndexNode::kChanged;
  const NodeValues& v = tree_->values(id);
  return changed_[id] = {v.logicalSize, v.sizeOnDisk, v.itemCount(), v.childCount};
}

void ScanIndex::unlink(NodeId id) {
  flags_[id] &= static_cast<uint8_t>(~IndexNode::kLinked);
  Changed& p = changed(tree_->parent(id));
  if (p.childCount > 0) p.childCount--;
}

void ScanIndex::take_off(NodeId id, uint64_t logical, uint64_t disk, uint64_t items) {
  Changed& c = changed(id);
  c.logicalSize = c.logicalSize > logical ? c.logicalSize - logical : 0;
  c.sizeOnDisk = c.sizeOnDisk > disk ? c.sizeOnDisk - disk : 0;
  c.itemCount = c.itemCount > items ? c.itemCount - items : 0;
}

uint32_t SearchText::add(std::string_view lower) {
  if (blocks_.empty()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    blocks_.back()[0] = '\0';
    used_.push_back(1);
  }
  const size_t need = lower.size() + 1;
  if (used_.back() + need > kBlock) {
    if (blocks_.size() == kMaxBlocks || need > kBlock) return 0;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    used_.push_back(0);
  }
  char* at = blocks_.back().get() + used_.back();
  if (!lower.empty()) std::memcpy(at, lower.data(), lower.size());
  at[lower.size()] = '\0';
  const uint32_t off = static_cast<uint32_t>(((blocks_.size() - 1) << kShift) + used_.back());
  used_.back() += static_cast<uint32_t>(need);
  return off;
}

void NamedFindList::clear() {
  tree_.reset();
  entries_.clear();
  starts_.clear();
  times_.clear();
  text_.clear();
}

std::optional<int64_t> NamedFindList::modified(size_t i) const {
  size_t lo = 0, hi = times_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (times_[mid].entry < i) lo = mid + 1;
    else hi = mid;
  }
  const int64_t t = lo < times_.size() && times_[lo].entry == i ? times_[lo].time : tree_->values(entries_[i].node).modified;
  return t == kNoTime ? std::nullopt : std::optional<int64_t>(t);
}

void FindList::settle_times() {
  // Which times differ is worked out in parallel (each looks up a node far
  // from the last one), then the list is compacted in order.
  const size_t n = times_.size();
  std::vector<uint8_t> differs(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i)
      differs[i] = times_[i].time != tree_->values(entries_[times_[i].entry].node).modified;
  });
  size_t w = 0;
  for (size_t r = 0; r < n; ++r)
    if (differs[r]) times_[w++] = times_[r];
  times_.truncate(w);
}

std::string_view NamedFindList::name(const FindEntry& e) const { return tree_->component(e.node); }

namespace {

// The entry's lengths and kind from its stored lower-cased name (`invalid`:
// the name on disk is not UTF-8, so it has no extension).
void describe(FindEntry& e, std::string_view lower, bool invalid) {
  e.lower_len = static_cast<uint16_t>(lower.size());
  e.ext_len = 0;
  if (!e.isDir && !invalid) {
    size_t dot = lower.rfind('.');
    if (dot != std::string_view::npos && dot != 0 && lower.size() - dot - 1 <= UINT16_MAX)
      e.ext_len = static_cast<uint16_t>(lower.size() - dot - 1);
  }
  e.kind = kind_of_ext(lower.substr(lower.size() - e.ext_len));
}

// The lower-cased name of a node as the search keeps it: of a name that is
// not UTF-8, its repaired text's.
std::string_view lower_name(const PathTree& tree, NodeId id, std::string& buf) {
  if (tree.node(id).flags & kNameInvalid) buf = to_lower_unicode(utf8_lossy(tree.component(id)));
  else buf = to_lower_unicode(tree.component(id));
  return buf;
}

}  // namespace

void NamedFindList::push_back(FindEntry e, std::string_view lower) {
  const bool invalid = tree_->node(e.node).flags & kNameInvalid;
  const uint32_t at = text_.add(lower);
  if (at == 0) lower = {};  // no room left: stored empty
  describe(e, lower, invalid);
  entries_.push_back(e);
  starts_.push_back(at);
}

void FindList::name_entries() {
  // The list is cut into parts whose names are stored in blocks of their
  // own, in parallel, exactly as add() would place them (a name never
  // crosses a block; the first part starts with the empty name). The parts'
  // blocks are then joined in order and each part's offsets moved by the
  // blocks before it.
  constexpr size_t kPart = size_t{1} << 15;
  const size_t n = entries_.size();
  const size_t parts = (n + kPart - 1) / kPart;
  struct Part {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<uint32_t> used;
  };
  std::vector<Part> out(parts);
  starts_.clear();
  starts_.grow_to(n);
  // Each part's first block is mapped here, before the parts run: a mapping
  // made while other threads fault in their blocks holds them all up.
  for (Part& part : out) {
    part.blocks.push_back(std::make_unique_for_overwrite<char[]>(SearchText::kBlock));
    part.used.push_back(0);
  }
  tbb::parallel_for(size_t{0}, parts, [&](size_t p) {
    Part& part = out[p];
    if (p == 0) {
      part.blocks[0][0] = '\0';
      part.used[0] = 1;
    }
    std::string buf;
    // The block being filled, and how much of it.
    char* block = part.blocks.back().get();
    uint32_t used = part.used.back();
    for (size_t i = p * kPart; i < std::min(n, (p + 1) * kPart); ++i) {
      FindEntry& e = entries_[i];
      const PathTree::Node& node = tree_->node(e.node);
      const std::string_view name = tree_->component(e.node);
      const bool plain = !(node.flags & kNameInvalid) && is_ascii(name);
      // Plain ASCII is lowered straight into the block.
      const std::string_view lower = plain ? name : lower_name(*tree_, e.node, buf);
      if (used + lower.size() + 1 > SearchText::kBlock) {
        part.used.back() = used;
        part.blocks.push_back(std::make_unique_for_overwrite<char[]>(SearchText::kBlock));
        part.used.push_back(0);
        block = part.blocks.back().get();
        used = 0;
      }
      starts_[i] = static_cast<uint32_t>(((part.blocks.size() - 1) << SearchText::kShift) + used);
      char* at = block + used;
      if (plain) {
        for (size_t k = 0; k < name.size(); ++k) at[k] = ascii_lower_char(name[k]);
      } else {
        std::memcpy(at, lower.data(), lower.size());
      }
      at[lower.size()] = '\0';
      used += static_cast<uint32_t>(lower.size() + 1);
      describe(e, std::string_view(at, lower.size()), node.flags & kNameInvalid);
    }
    part.used.back() = used;
  });
  size_t total = 0;
  for (const Part& part : out) total += part.blocks.size();
  if (total > SearchText::kMaxBlocks) {
    // Past the text's room: stored one by one, the names beyond it empty.
    std::vector<FindEntry> all;
    all.reserve(n);
    for (size_t i = 0; i < n; ++i) all.push_back(entries_[i]);
    out.clear();
    entries_.clear();
    starts_.clear();
    text_.clear();
    std::string buf;
    for (const FindEntry& e : all) push_back(e, lower_name(*tree_, e.node, buf));
    unnamed_ = false;
    return;
  }
  std::vector<uint32_t> base(parts);
  for (size_t p = 0, b = 0; p < parts; ++p) {
    base[p] = static_cast<uint32_t>(b << SearchText::kShift);
    b += out[p].blocks.size();
    for (size_t k = 0; k < out[p].blocks.size(); ++k) text_.adopt(std::move(out[p].blocks[k]), out[p].used[k]);
  }
  tbb::parallel_for(size_t{0}, parts, [&](size_t p) {
    for (size_t i = p * kPart; i < std::min(n, (p + 1) * kPart); ++i) starts_[i] += base[p];
  });
  unnamed_ = false;
}

}  // namespace qv
