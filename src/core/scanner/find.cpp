#include "core/scanner/find.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/base/util.h"

namespace qv {

FindQuery parse_find_query(std::string_view query, std::optional<std::string_view> kind) {
  FindQuery q;
  if (kind) q.kind = to_lower_unicode(*kind);
  // Terms: the runs between Unicode white space (invalid bytes are no space).
  std::vector<std::string_view> terms;
  const auto* s = reinterpret_cast<const uint8_t*>(query.data());
  const int32_t n = static_cast<int32_t>(query.size());
  int32_t i = 0, start = -1;
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (space && start >= 0) {
      terms.push_back(query.substr(start, at - start));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  if (start >= 0) terms.push_back(query.substr(start));

  for (std::string_view t : terms) {
    std::string lower = to_lower_unicode(t);
    if (lower.size() >= 4 && lower.compare(0, 4, "ext:") == 0) {
      size_t dots = 4;
      while (dots < lower.size() && lower[dots] == '.') ++dots;
      if (dots < lower.size()) q.ext = lower.substr(dots);
      continue;
    }
    if (!q.needle.empty()) q.needle += ' ';
    q.needle += lower;
  }
  return q;
}

namespace {

// The filter a kind text chooses: folders only, files of one ExtKind, or
// nothing (a text that names no kind).
struct KindFilter {
  enum { Any, Folders, Files } what = Any;
  uint8_t kind = 0;
};

KindFilter kind_filter(const std::optional<std::string>& k) {
  if (!k) return {};
  if (*k == "folders") return {KindFilter::Folders, 0};
  static const std::pair<std::string_view, ExtKind> kinds[] = {{"code", ExtKind::Code},
                                                               {"images", ExtKind::Images},
                                                               {"videos", ExtKind::Videos},
                                                               {"documents", ExtKind::Documents},
                                                               {"archives", ExtKind::Archives}};
  for (const auto& [name, kind] : kinds)
    if (*k == name) return {KindFilter::Files, static_cast<uint8_t>(kind)};
  return {};
}

// Finds a needle in a haystack without allocating: for needles of two bytes
// or more, 16 positions at a time are tested on two of the needle's bytes
// (the anchors: the first and the last unless told otherwise), and only those
// that match both are compared whole.
class NeedleSearch {
 public:
  NeedleSearch(std::string_view needle, size_t anchor1 = 0)
      : n_(needle), a1_(needle.size() >= 2 ? std::min(anchor1, needle.size() - 2) : 0) {}

  // The first position at or after `from` where the needle starts, or npos.
  size_t find(std::string_view hay, size_t from) const {
    const size_t k = n_.size();
    if (k == 0) return from <= hay.size() ? from : std::string_view::npos;
    if (from + k > hay.size()) return std::string_view::npos;
    const char* h = hay.data();
    if (k == 1) {
      const void* p = std::memchr(h + from, n_[0], hay.size() - from);
      return p ? static_cast<size_t>(static_cast<const char*>(p) - h) : std::string_view::npos;
    }
    size_t i = from;
#if defined(__SSE2__)
    const size_t a2 = k - 1;
    const __m128i first = _mm_set1_epi8(n_[a1_]);
    const __m128i last = _mm_set1_epi8(n_[a2]);
    for (; i + k - 1 + 16 <= hay.size(); i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + a1_));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + a2));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask) {
        const unsigned j = static_cast<unsigned>(__builtin_ctz(mask));
        if (same(h + i + j)) return i + j;
        mask &= mask - 1;
      }
    }
#endif
    const void* p = ::memmem(h + i, hay.size() - i, n_.data(), k);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - h) : std::string_view::npos;
  }

 private:
  // Needles are mostly short: compared in place rather than through a call.
  bool same(const char* at) const {
    const size_t k = n_.size();
    if (k > 16) return std::memcmp(at, n_.data(), k) == 0;
    for (size_t t = 0; t < k; ++t)
      if (at[t] != n_[t]) return false;
    return true;
  }

  std::string_view n_;
  size_t a1_;
};

struct Hit {
  int32_t score;
  uint32_t index;
  uint64_t size;
};

// Collects the hits of a range of the flat list, in walk order, at most
// kFindHitLimit of them.
class Matcher {
 public:
  Matcher(const NamedFindList& find, const FindQuery& q)
      : find_(find),
        q_(q),
        kind_(kind_filter(q.kind)),
        pattern_(pattern_of(q)),
        // An extension's "." and the NUL after it end almost every name:
        // the extension's first letter tells more.
        search_(pattern_, q.needle.empty() ? 1 : 0) {}

  void collect(size_t lo, size_t hi, std::vector<Hit>& hits) const {
    if (!pattern_.empty()) {
      search(lo, hi, hits);
      return;
    }
    for (size_t i = lo; i < hi && hits.size() < kFindHitLimit; ++i) {
      const FindEntry& e = find_[i];
      if (filters_pass(i, e)) hits.push_back({e.isDir ? 50 : 51, static_cast<uint32_t>(i), find_.values(e).sizeOnDisk});
    }
  }
  // A needle or an extension with a NUL byte finds nothing: no name holds
  // one. Nor does an extension with a ".", since an extension is what
  // follows the last one.
  bool hopeless() const {
    return q_.needle.find('\0') != std::string::npos ||
           (q_.ext && q_.ext->find_first_of(std::string_view("\0.", 2)) != std::string::npos);
  }

 private:
  // What is looked for in the search text: the needle; without one, an
  // extension filter as "." + ext + NUL, the end of a name; else nothing (the
  // list is walked entry by entry).
  static std::string pattern_of(const FindQuery& q) {
    if (!q.needle.empty()) return q.needle;
    if (q.ext) return "." + *q.ext + std::string(1, '\0');
    return {};
  }

  // `ext_known`: the match itself showed that the name ends in the extension.
  bool filters_pass(size_t i, const FindEntry& e, bool ext_known = false) const {
    switch (kind_.what) {
      case KindFilter::Any: break;
      case KindFilter::Folders:
        if (!e.isDir) return false;
        break;
      case KindFilter::Files:
        if (e.isDir || e.kind != kind_.kind) return false;
        break;
    }
    if (q_.ext && (e.isDir || e.ext_len != q_.ext->size() || (!ext_known && find_.ext(i) != *q_.ext))) return false;
    return true;
  }

  // The last entry in [from, hi) whose name starts at or before `off` (names
  // are stored in entry order); `from` itself when none later does.
  size_t entry_at(size_t from, size_t hi, uint32_t off) const {
    size_t lo = from, step = 1;
    while (lo + step < hi && find_.start(lo + step) <= off) {
      lo += step;
      step <<= 1;
    }
    size_t up = std::min(lo + step, hi);
    while (up - lo > 1) {
      size_t mid = lo + (up - lo) / 2;
      if (find_.start(mid) <= off) lo = mid;
      else up = mid;
    }
    return lo;
  }

  // Two steps: the search text alone names the entries whose names match
  // (with their score before the file bonus); then the entries themselves are
  // read, a few ahead, for the filters, the bonus and the size. Reading an
  // entry thus never holds up the text search.
  void search(size_t lo, size_t hi, std::vector<Hit>& hits) const {
    std::vector<Hit> cand;
    cand.reserve(hi - lo);
    match_names(lo, hi, cand);
    const bool ext_known = q_.needle.empty();
    // The entry is read kAhead candidates ahead, its node's values (in the
    // tree) half as far ahead, once the entry is there.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < cand.size(); ++i) {
      if (i + kAhead < cand.size()) __builtin_prefetch(&find_[cand[i + kAhead].index]);
      if (i + kAhead / 2 < cand.size()) __builtin_prefetch(&find_.values(find_[cand[i + kAhead / 2].index]));
      const FindEntry& e = find_[cand[i].index];
      if (!filters_pass(cand[i].index, e, ext_known)) continue;
      hits.push_back({cand[i].score + (e.isDir ? 0 : 1), cand[i].index, find_.values(e).sizeOnDisk});
      if (hits.size() >= kFindHitLimit) return;
    }
  }

  void match_names(size_t lo, size_t hi, std::vector<Hit>& cand) const {
    const SearchText& text = find_.text();
    const size_t plen = pattern_.size();
    const bool by_needle = !q_.needle.empty();
    const uint32_t first = find_.start(lo), last = find_.start(hi - 1);
    const size_t b0 = first >> SearchText::kShift, b1 = last >> SearchText::kShift;
    size_t cursor = lo;
    size_t b = b0;
    size_t pos = first - (b0 << SearchText::kShift);
    while (b <= b1) {
      std::string_view block = text.block(b);
      const uint32_t base = static_cast<uint32_t>(b << SearchText::kShift);
      if (b == b1) block = block.substr(0, block.find('\0', last - base) + 1);
      size_t at = search_.find(block, pos);
      if (at == std::string_view::npos) {
        ++b;
        pos = 0;
        continue;
      }
      const uint32_t off = base + static_cast<uint32_t>(at);
      cursor = entry_at(cursor, hi, off);
      const uint32_t start = find_.start(cursor);
      // The match lies in the entry's own name when that starts in this
      // block, at or before the match, with no NUL in between; otherwise it is
      // in a name no longer listed (removed after a Trash run).
      const bool own = start >= base && start <= off &&
                       (off == start || !std::memchr(block.data() + (start - base), '\0', off - start));
      if (!own) {
        pos = at + 1;
        continue;
      }
      int32_t score = 50;
      if (by_needle) score = off == start ? (block[at + plen] == '\0' ? 1000 : 500) : 100;
      else if (off == start) score = -1;  // a name that is only the extension has none
      if (score >= 0) cand.push_back({score, static_cast<uint32_t>(cursor), 0});
      // On to the next listed name.
      if (cursor + 1 >= hi) return;
      const uint32_t next = find_.start(cursor + 1);
      b = next >> SearchText::kShift;
      pos = next - (b << SearchText::kShift);
    }
  }

  const NamedFindList& find_;
  const FindQuery& q_;
  KindFilter kind_;
  std::string pattern_;
  NeedleSearch search_;
};

// The hits of one pass over the whole list in walk order, up to the limit.
// The list is cut into chunks that are searched in parallel, a wave of them
// at a time; their hits are joined in chunk order and the pass ends with the
// wave that reaches the limit, so the result is that of a single pass. The
// first chunk runs alone, and each wave is only as wide as the hits found so
// far suggest is needed: a query that hits nearly every entry stays on one
// thread instead of searching eight chunks to keep one.
std::vector<Hit> collect_hits(const NamedFindList& find, const FindQuery& q) {
  std::vector<Hit> hits;
  Matcher m(find, q);
  if (find.empty() || m.hopeless()) return hits;
  constexpr size_t kChunk = 16384;
  const size_t chunks = (find.size() + kChunk - 1) / kChunk;
  const size_t wave = std::max<size_t>(1, static_cast<size_t>(tbb::this_task_arena::max_concurrency()));
  std::vector<std::vector<Hit>> part(std::min(chunks, wave));
  size_t c0 = 0;
  while (c0 < chunks && hits.size() < kFindHitLimit) {
    size_t n = 1;
    if (c0 > 0) {
      const size_t need = kFindHitLimit - hits.size();
      n = hits.empty() ? wave : (need * c0 + hits.size() - 1) / hits.size();
      n = std::min({std::max<size_t>(n, 1), wave, chunks - c0});
    }
    auto one = [&](size_t i) {
      part[i].clear();
      const size_t lo = (c0 + i) * kChunk;
      m.collect(lo, std::min(lo + kChunk, find.size()), part[i]);
    };
    // Isolated: while it waits for its chunks, this thread (which holds the
    // find index lock) takes up no other work of the pool, such as a scan's
    // directory reads.
    if (n == 1) one(0);
    else tbb::this_task_arena::isolate([&] { tbb::parallel_for(size_t{0}, n, one); });
    for (size_t i = 0; i < n && hits.size() < kFindHitLimit; ++i) {
      const size_t take = std::min(part[i].size(), kFindHitLimit - hits.size());
      hits.insert(hits.end(), part[i].begin(), part[i].begin() + static_cast<std::ptrdiff_t>(take));
    }
    c0 += n;
  }
  return hits;
}

TreeNode tree_node(const NamedFindList& find, size_t i) {
  const FindEntry& e = find[i];
  const NodeValues& v = find.values(e);
  TreeNode t;
  t.path = find.path(e);
  t.name = std::string(find.name(e));
  t.isDir = e.isDir;
  t.logicalSize = v.logicalSize;
  t.sizeOnDisk = v.sizeOnDisk;
  t.itemCount = e.isDir ? 0 : 1;
  t.modified = find.modified(i);
  t.childCount = 0;
  return t;
}

}  // namespace

std::vector<TreeNode> find_matches(AppScan& scan, std::string_view query, std::optional<uint64_t> limit,
                                   std::optional<std::string_view> kind) {
  const FindQuery q = parse_find_query(query, kind);
  if (q.needle.empty() && !q.ext && !q.kind) return {};
  const size_t keep = static_cast<size_t>(std::min(std::max<uint64_t>(limit.value_or(kFindDefaultLimit), 1), kFindMaxLimit));

  Held held(scan.find_index);
  const NamedFindList& find = held->ensure_named();
  std::vector<Hit> hits = collect_hits(find, q);
  // Score, then size, largest first; then the lower-cased name; then walk order.
  auto before = [&](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.size != b.size) return a.size > b.size;
    if (int c = find.name_lower(a.index).compare(find.name_lower(b.index)); c != 0) return c < 0;
    return a.index < b.index;
  };
  const size_t n = std::min(keep, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n), hits.end(), before);
  std::vector<TreeNode> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(tree_node(find, hits[i].index));
  return out;
}

size_t find_index_count(AppScan& scan) {
  Held find(scan.find_index);
  return find->size();
}

}  // namespace qv
