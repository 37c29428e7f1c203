#include "core/model/find_list.h"

#include <array>
#include <cstring>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/base/util.h"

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
