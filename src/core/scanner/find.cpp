#include "core/scanner/find.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>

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

enum class Kind { Any, Folders, Code, Images, Videos, Documents, Archives };

Kind kind_of(const std::optional<std::string>& k) {
  if (!k) return Kind::Any;
  if (*k == "folders") return Kind::Folders;
  if (*k == "code") return Kind::Code;
  if (*k == "images") return Kind::Images;
  if (*k == "videos") return Kind::Videos;
  if (*k == "documents") return Kind::Documents;
  if (*k == "archives") return Kind::Archives;
  return Kind::Any;
}

template <size_t N>
bool one_of(std::string_view ext, const std::array<std::string_view, N>& list) {
  for (auto e : list)
    if (e == ext) return true;
  return false;
}

constexpr std::array<std::string_view, 17> kCode = {"c",   "h",   "ts",  "js",  "rs",  "py",   "go",   "kt",   "cs",
                                                    "rb",  "tsx", "jsx", "cpp", "hpp", "php", "java", "swift"};
constexpr std::array<std::string_view, 11> kImages = {"png",  "jpg",  "gif",  "svg",  "bmp", "tif",
                                                      "jpeg", "heic", "heif", "webp", "tiff"};
constexpr std::array<std::string_view, 6> kVideos = {"mov", "mp4", "m4v", "mkv", "avi", "webm"};
constexpr std::array<std::string_view, 12> kDocuments = {"md",  "pdf", "doc", "txt",  "rtf",  "csv",
                                                         "xls", "ppt", "docx", "xlsx", "pptx", "pages"};
constexpr std::array<std::string_view, 8> kArchives = {"gz", "7z", "xz", "zip", "dmg", "tar", "rar", "bz2"};

bool kind_passes(Kind k, const FindList& find, const FindEntry& e) {
  switch (k) {
    case Kind::Any: return true;
    case Kind::Folders: return e.isDir;
    default: break;
  }
  if (e.ext_len == 0) return false;
  const std::string_view ext = find.ext(e);
  switch (k) {
    case Kind::Code: return one_of(ext, kCode);
    case Kind::Images: return one_of(ext, kImages);
    case Kind::Videos: return one_of(ext, kVideos);
    case Kind::Documents: return one_of(ext, kDocuments);
    case Kind::Archives: return one_of(ext, kArchives);
    default: return true;
  }
}

struct Hit {
  int32_t score;
  uint32_t index;
};

// One pass over the flat list in walk order, until `kFindHitLimit` hits.
class Matcher {
 public:
  Matcher(const FindList& find, const FindQuery& q) : find_(find), q_(q), kind_(kind_of(q.kind)) {}

  std::vector<Hit> run() {
    std::vector<Hit> hits;
    if (find_.empty()) return hits;
    if (q_.needle.empty()) {
      for (size_t i = 0; i < find_.size() && hits.size() < kFindHitLimit; ++i) {
        const FindEntry& e = find_[i];
        if (filters_pass(e)) hits.push_back({e.isDir ? 50 : 51, static_cast<uint32_t>(i)});
      }
      return hits;
    }
    // No name holds a NUL byte, so such a needle finds nothing.
    if (q_.needle.find('\0') != std::string::npos) return hits;
    search(hits);
    return hits;
  }

 private:
  bool filters_pass(const FindEntry& e) const {
    if (!kind_passes(kind_, find_, e)) return false;
    if (q_.ext && (e.isDir || find_.ext(e) != *q_.ext)) return false;
    return true;
  }

  // The last entry at or after `from` whose name starts at or before `off`
  // (names are stored in entry order); `from` itself when none later does.
  size_t entry_at(size_t from, uint32_t off) const {
    const size_t n = find_.size();
    size_t lo = from, step = 1;
    while (lo + step < n && find_[lo + step].lower <= off) {
      lo += step;
      step <<= 1;
    }
    size_t hi = std::min(lo + step, n);  // first candidate known to lie beyond, or the end
    while (hi - lo > 1) {
      size_t mid = lo + (hi - lo) / 2;
      if (find_[mid].lower <= off) lo = mid;
      else hi = mid;
    }
    return lo;
  }

  void search(std::vector<Hit>& hits) const {
    const SearchText& text = find_.text();
    const std::string_view needle = q_.needle;
    size_t cursor = 0;
    for (size_t b = 0; b < text.blocks(); ++b) {
      const std::string_view block = text.block(b);
      const uint32_t base = static_cast<uint32_t>(b << SearchText::kShift);
      size_t pos = 0;
      while (pos + needle.size() <= block.size()) {
        const void* p = ::memmem(block.data() + pos, block.size() - pos, needle.data(), needle.size());
        if (!p) break;
        const size_t at = static_cast<const char*>(p) - block.data();
        const uint32_t off = base + static_cast<uint32_t>(at);
        cursor = entry_at(cursor, off);
        const FindEntry& e = find_[cursor];
        if (e.lower > off || off + needle.size() > size_t{e.lower} + e.lower_len) {
          // Inside a name that is no longer listed (removed after a Trash run).
          pos = at + 1;
          continue;
        }
        if (filters_pass(e)) {
          int32_t score = 100;
          if (off == e.lower) score = e.lower_len == needle.size() ? 1000 : 500;
          if (!e.isDir) score += 1;
          hits.push_back({score, static_cast<uint32_t>(cursor)});
          if (hits.size() >= kFindHitLimit) return;
        }
        pos = (e.lower + e.lower_len + 1) - base;  // on to the next name
      }
    }
  }

  const FindList& find_;
  const FindQuery& q_;
  Kind kind_;
};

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
  std::vector<Hit> hits = Matcher(*find, q).run();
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
