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

#include "core/util.h"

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
// or more, 16 positions at a time are tested on the needle's first and last
// byte, and only those that match both are compared whole.
class NeedleSearch {
 public:
  explicit NeedleSearch(std::string_view needle) : n_(needle) {}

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
    const __m128i first = _mm_set1_epi8(n_[0]);
    const __m128i last = _mm_set1_epi8(n_[k - 1]);
    for (; i + k - 1 + 16 <= hay.size(); i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + k - 1));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask) {
        const unsigned j = static_cast<unsigned>(__builtin_ctz(mask));
        if (k == 2 || std::memcmp(h + i + j + 1, n_.data() + 1, k - 2) == 0) return i + j;
        mask &= mask - 1;
      }
    }
#endif
    const void* p = ::memmem(h + i, hay.size() - i, n_.data(), k);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - h) : std::string_view::npos;
  }

 private:
  std::string_view n_;
};

struct Hit {
  int32_t score;
  uint32_t index;
};

// Collects the hits of a range of the flat list, in walk order, at most
// kFindHitLimit of them.
class Matcher {
 public:
  Matcher(const FindList& find, const FindQuery& q)
      : find_(find), q_(q), kind_(kind_filter(q.kind)), pattern_(pattern_of(q)), search_(pattern_) {}

  void collect(size_t lo, size_t hi, std::vector<Hit>& hits) const {
    if (!pattern_.empty()) {
      search(lo, hi, hits);
      return;
    }
    for (size_t i = lo; i < hi && hits.size() < kFindHitLimit; ++i) {
      const FindEntry& e = find_[i];
      if (filters_pass(e)) hits.push_back({e.isDir ? 50 : 51, static_cast<uint32_t>(i)});
    }
  }
  // A needle with a NUL byte finds nothing: no name holds one.
  bool hopeless() const { return q_.needle.find('\0') != std::string::npos; }

 private:
  // What is looked for in the search text: the needle; without one, an
  // extension filter as "." + ext + NUL, the end of a name; else nothing (the
  // list is walked entry by entry).
  static std::string pattern_of(const FindQuery& q) {
    if (!q.needle.empty()) return q.needle;
    if (q.ext) return "." + *q.ext + std::string(1, '\0');
    return {};
  }

  bool filters_pass(const FindEntry& e) const {
    switch (kind_.what) {
      case KindFilter::Any: break;
      case KindFilter::Folders:
        if (!e.isDir) return false;
        break;
      case KindFilter::Files:
        if (e.isDir || e.kind != kind_.kind) return false;
        break;
    }
    if (q_.ext && (e.isDir || e.ext_len != q_.ext->size() || find_.ext(e) != *q_.ext)) return false;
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

  void search(size_t lo, size_t hi, std::vector<Hit>& hits) const {
    const SearchText& text = find_.text();
    const size_t plen = pattern_.size();
    const bool by_needle = !q_.needle.empty();
    const FindEntry& first = find_[lo];
    const FindEntry& last = find_[hi - 1];
    const size_t b0 = first.lower >> SearchText::kShift, b1 = last.lower >> SearchText::kShift;
    size_t cursor = lo;
    for (size_t b = b0; b <= b1; ++b) {
      std::string_view block = text.block(b);
      const uint32_t base = static_cast<uint32_t>(b << SearchText::kShift);
      size_t pos = b == b0 ? first.lower - base : 0;
      if (b == b1) block = block.substr(0, last.lower - base + last.lower_len + 1);
      for (;;) {
        const size_t at = search_.find(block, pos);
        if (at == std::string_view::npos) break;
        const uint32_t off = base + static_cast<uint32_t>(at);
        cursor = entry_at(cursor, hi, off);
        const FindEntry& e = find_[cursor];
        const size_t name_end = size_t{e.lower} + e.lower_len;
        // Outside every listed name: inside one removed after a Trash run.
        const bool inside = e.lower <= off && (by_needle ? off + plen <= name_end : off + plen == name_end + 1);
        if (!inside) {
          pos = at + 1;
          continue;
        }
        if (filters_pass(e)) {
          int32_t score = 50;
          if (by_needle) score = off == e.lower ? (e.lower_len == plen ? 1000 : 500) : 100;
          if (!e.isDir) score += 1;
          hits.push_back({score, static_cast<uint32_t>(cursor)});
          if (hits.size() >= kFindHitLimit) return;
        }
        pos = name_end + 1 - base;  // on to the next name
      }
    }
  }

  const FindList& find_;
  const FindQuery& q_;
  KindFilter kind_;
  std::string pattern_;
  NeedleSearch search_;
};

// The hits of one pass over the whole list in walk order, up to the limit.
// The list is cut into chunks that are searched in parallel, a wave of them
// at a time; their hits are joined in chunk order and the pass ends with the
// wave that reaches the limit, so the result is that of a single pass.
std::vector<Hit> collect_hits(const FindList& find, const FindQuery& q) {
  std::vector<Hit> hits;
  Matcher m(find, q);
  if (find.empty() || m.hopeless()) return hits;
  constexpr size_t kChunk = 32768;
  const size_t chunks = (find.size() + kChunk - 1) / kChunk;
  const size_t wave = std::max<size_t>(1, static_cast<size_t>(tbb::this_task_arena::max_concurrency()));
  std::vector<std::vector<Hit>> part(std::min(chunks, wave));
  for (size_t c0 = 0; c0 < chunks && hits.size() < kFindHitLimit; c0 += wave) {
    const size_t n = std::min(wave, chunks - c0);
    auto one = [&](size_t i) {
      part[i].clear();
      const size_t lo = (c0 + i) * kChunk;
      m.collect(lo, std::min(lo + kChunk, find.size()), part[i]);
    };
    if (n == 1) one(0);
    else tbb::parallel_for(size_t{0}, n, one);
    for (size_t i = 0; i < n && hits.size() < kFindHitLimit; ++i) {
      const size_t take = std::min(part[i].size(), kFindHitLimit - hits.size());
      hits.insert(hits.end(), part[i].begin(), part[i].begin() + static_cast<std::ptrdiff_t>(take));
    }
  }
  return hits;
}

TreeNode tree_node(const FindList& find, const FindEntry& e) {
  TreeNode t;
  t.path = find.path(e);
  t.name = std::string(find.name(e));
  t.isDir = e.isDir;
  t.logicalSize = e.logicalSize;
  t.sizeOnDisk = e.sizeOnDisk;
  t.itemCount = e.isDir ? 0 : 1;
  t.modified = e.modified();
  t.childCount = 0;
  return t;
}

}  // namespace

std::vector<TreeNode> find_matches(AppScan& scan, std::string_view query, std::optional<uint64_t> limit,
                                   std::optional<std::string_view> kind) {
  const FindQuery q = parse_find_query(query, kind);
  if (q.needle.empty() && !q.ext && !q.kind) return {};
  const size_t keep = static_cast<size_t>(std::min(std::max<uint64_t>(limit.value_or(kFindDefaultLimit), 1), kFindMaxLimit));

  auto find = scan.find_index.lock();
  std::vector<Hit> hits = collect_hits(*find, q);
  // Score, then size, largest first; then the lower-cased name; then walk order.
  auto before = [&](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    const FindEntry& ea = (*find)[a.index];
    const FindEntry& eb = (*find)[b.index];
    if (ea.sizeOnDisk != eb.sizeOnDisk) return ea.sizeOnDisk > eb.sizeOnDisk;
    if (int c = find->name_lower(ea).compare(find->name_lower(eb)); c != 0) return c < 0;
    return a.index < b.index;
  };
  const size_t n = std::min(keep, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n), hits.end(), before);
  std::vector<TreeNode> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(tree_node(*find, (*find)[hits[i].index]));
  return out;
}

size_t find_index_count(AppScan& scan) { return scan.find_index.lock()->size(); }

}  // namespace qv
