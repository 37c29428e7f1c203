/*
 * Sorts an index's folders into space categories and builds the Overview from them. build_overview
 * classifies the index's ids in up to 64 parallel chunks, with may_classify passing over folders
 * that no rule in classify could meet. Each matched folder adds its size, item count and path to
 * its chunk's tally, and the chunks are joined in order. Then one Category per kDefs entry is
 * pushed, with "Other files" as the root's unclassified remainder and "Outside this scan" as used
 * disk beyond the root. Each category's bytes add to its bucket.
 */
#include "core/scanner/overview.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/base/path_text.h"
#include "core/base/protected_paths.h"
#include "core/base/util.h"

namespace qv {

namespace {

// One category's running totals; paths pairs each candidate path with the bytes that rank it in
// top_category_paths.
struct CategoryTally {
  std::vector<std::pair<std::string, uint64_t>> paths;
  uint64_t bytes = 0;
  uint64_t count = 0;
};

// kTallied is both the number of tallied categories, which sizes the tally arrays, and classify's
// answer for a folder that no rule meets.
enum Cat { kCaches, kLogs, kDeveloper, kAi, kDownloads, kApps, kDocuments, kMedia, kTallied };

struct CategoryDef {
  const char* id;
  const char* title;
  const char* detail;  // "{}" stands for the count
  const char* color;
  const char* icon;
  Bucket bucket;
};

// The first eight entries follow Cat's order and are pushed by that index; entries 8 and 9 are
// pushed by number for the remainder and the outside disk.
constexpr CategoryDef kDefs[10] = {
    {"caches", "Caches", "{} items \u00b7 Browser and app caches", "#FF9F0A", "cache", Bucket::Safe},
    {"logs", "Logs and temp files", "{} items \u00b7 Crash reports and old logs", "#FF453A", "trash", Bucket::Safe},
    {"developer", "Developer files", "{} items \u00b7 Build output and Xcode data", "#8E8E93", "code", Bucket::Worth},
    {"ai", "Local AI models", "{} items \u00b7 Ollama, LM Studio, Hugging Face", "#30D158", "brain", Bucket::Worth},
    {"downloads", "Downloads and installers", "{} items \u00b7 Downloads and disk images", "#0A84FF", "download",
     Bucket::Worth},
    {"apps", "Apps", "{} apps and app parts", "#8E8E93", "app", Bucket::Kept},
    {"documents", "Documents", "{} documents", "#8E8E93", "doc", Bucket::Kept},
    {"media", "Photos and media", "{} photos, videos and songs", "#8E8E93", "photo", Bucket::Kept},
    {"other", "Other files", "{} files", "#8E8E93", "file", Bucket::Kept},
    {"outside", "Outside this scan", "Everything outside the folder you scanned", "#AEAEB2", "disk", Bucket::Kept},
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// stat follows links, so a link to an existing target counts; a path holding a NUL would be cut
// short by c_str, so it answers false.
bool exists_following_links(const std::string& p) {
  if (has_nul(p)) return false;
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The first rule that the folder meets, or kTallied for none.
Cat classify(const std::string& path, const std::string& P, const std::string& N) {
  // P is the lowered full path and N the lowered name. An .npm folder counts as a cache only
  // inside a Library/Caches tree.
  if (N == "caches" || ends_with(P, "/library/caches") || ends_with(P, "/.cache") ||
      (ends_with(P, "/.npm") &&
       (contains(P, "/library/caches") || (contains(P, "/caches/") && contains(P, "/library/")))))
    return kCaches;
  if (N == "logs" || ends_with(P, "/library/logs") || ends_with(P, "/diagnosticreports")) return kLogs;
  if (N == "node_modules" || N == "deriveddata" || N == ".next" || ends_with(P, "/library/developer") ||
      ends_with(P, "/.gradle") || ends_with(P, "/coresimulator"))
    return kDeveloper;
  // A target folder is developer output only under one of these places and only when it holds a
  // CACHEDIR.TAG file, the one rule that reads the disk.
  if (N == "target") {
    bool place = false;
    for (std::string_view part :
         {"/users/", "/deriveddata", "/coresimulator", "/.gradle", "/.cargo/registry", "/library/developer"})
      if (contains(P, part)) place = true;
    if (place && exists_following_links(path + "/CACHEDIR.TAG")) return kDeveloper;
  }
  if (ends_with(P, "/.ollama") || ends_with(P, "/.lmstudio") || contains(P, "/huggingface/hub")) return kAi;
  // The raw last component, lowered in ASCII only, must also read downloads; a path with no last
  // component never matches.
  if ((ends_with(P, "/downloads") || N == "downloads") && ascii_lower(last_component(path).value_or("")) == "downloads")
    return kDownloads;
  if (contains(P, "/applications/") && ends_with(path, ".app")) return kApps;
  if (N == "documents" || N == "desktop") return kDocuments;
  if (N == "pictures" || N == "movies" || N == "music" || ends_with(P, ".photoslibrary")) return kMedia;
  return kTallied;
}

// Whether classify() can meet a folder other than the tree's root, from its
// name and its ancestors' names alone, so that most folders are passed over
// without their path being built and lowered. It answers yes for every
// folder that a rule can meet: each rule asks for one of the names below as
// the folder's lowered name (the path's last component), for one of the two
// endings, or for "/huggingface/hub" in the lowered path. That text lies in
// the root's key (the caller then asks every folder) or holds a whole
// component named "huggingface" above the folder. A name that is not plain
// ASCII is always asked about.
bool may_classify(const PathTree& tree, NodeId id) {
  static constexpr std::string_view kNames[] = {
      "caches",  ".cache",   ".npm",   "logs",          "diagnosticreports", "node_modules", "deriveddata",
      ".next",   "developer", ".gradle", "coresimulator", "target",            ".ollama",      ".lmstudio",
      "downloads", "documents", "desktop", "pictures",   "movies",            "music"};
  // The name is lowered one ASCII character at a time and compared with an already lowered
  // pattern, so Caches meets caches without building a string.
  auto lower_is = [](std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (ascii_lower_char(name[i]) != lower[i]) return false;
    return true;
  };
  auto lower_ends = [&](std::string_view name, std::string_view lower) {
    return name.size() >= lower.size() && lower_is(name.substr(name.size() - lower.size()), lower);
  };
  const std::string_view name = tree.component(id);
  // Unicode lowering can turn a non-ASCII name into a matching one, so such names are never passed
  // over.
  if (!is_ascii(name)) return true;
  for (std::string_view n : kNames)
    if (lower_is(name, n)) return true;
  if (lower_ends(name, ".app") || lower_ends(name, ".photoslibrary")) return true;
  // Walks the ancestors up to, but not including, node 0; the root's own key is checked once by
  // the caller instead.
  for (NodeId a = tree.parent(id); a != 0 && a != kNoNode; a = tree.parent(a)) {
    const std::string_view above = tree.component(a);
    if (!is_ascii(above) || lower_is(above, "huggingface")) return true;
  }
  return false;
}

// An empty folder still counts as one item; a folder of zero bytes adds to the count but is not
// offered as a path.
void tally_add(CategoryTally& t, std::string path, uint64_t bytes, uint64_t count) {
  t.bytes = sat_add(t.bytes, bytes);
  t.count = sat_add(t.count, std::max<uint64_t>(count, 1));
  if (bytes != 0) t.paths.emplace_back(std::move(path), bytes);
}

// For a Caches or Logs root, the folder's totals count but its children are offered as paths
// instead of itself. A cleanable child that is missing from the index or has zero bytes gets
// weight 1, so it is listed after every sized path.
void tally_add_root_children(CategoryTally& t, const ScanIndex& index, const std::string& path, NodeId id) {
  const IndexNode node = index.node(id);
  t.bytes = sat_add(t.bytes, node.sizeOnDisk);
  t.count = sat_add(t.count, std::max<uint64_t>(node.itemCount, 1));
  std::unordered_set<std::string> taken;
  for (NodeId c : index.children(id)) {
    uint64_t b = index.node(c).sizeOnDisk;
    if (b == 0) continue;
    std::string cp = index.path(c);
    taken.insert(cp);
    t.paths.emplace_back(std::move(cp), b);
  }
  for (auto& cp : list_cleanable_children(path)) {
    if (taken.count(cp)) continue;
    NodeId c = index.find(cp);
    uint64_t b = c == kNoNode ? 1 : std::max<uint64_t>(index.node(c).sizeOnDisk, 1);
    t.paths.emplace_back(std::move(cp), b);
  }
}

// Sorts largest first with ties broken by path, skips any path equal to or below one already
// taken, and stops at 100. Example: /a and /a/b tie at 10 bytes, /a sorts first, and /a/b is then
// dropped as nested.
std::vector<std::string> top_category_paths(const std::vector<std::pair<std::string, uint64_t>>& pairs) {
  std::vector<const std::pair<std::string, uint64_t>*> sorted;
  sorted.reserve(pairs.size());
  for (const auto& p : pairs) sorted.push_back(&p);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) {
    if (a->second != b->second) return a->second > b->second;
    return a->first < b->first;
  });
  std::vector<std::string> out;
  std::unordered_set<std::string_view> taken;
  for (auto* p : sorted) {
    const std::string& path = p->first;
    bool nested = taken.count(path) > 0;
    for (size_t i = path.find('/', 1); !nested && i != std::string::npos; i = path.find('/', i + 1))
      if (taken.count(std::string_view(path).substr(0, i))) nested = true;
    if (nested) continue;
    out.push_back(path);
    taken.insert(std::string_view(path));
    if (out.size() == 100) break;
  }
  return out;
}

}  // namespace

// Inserts a comma before each digit that has a multiple of three digits after it: 1000 has four
// digits, so one comma goes before the second, giving 1,000.
std::string format_count(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

Overview build_overview(const ScanIndex& index, std::string_view root, uint64_t totalBytes, uint64_t usedBytes) {
  const NodeId root_id = index.find(root);
  uint64_t R = 0, I = 0;
  if (root_id != kNoNode) {
    R = index.node(root_id).sizeOnDisk;
    I = index.node(root_id).itemCount;
  }
  // Percentages are of the disk's total, else the root's size, else 1; push still guards against a
  // zero from a found root of 0 bytes.
  const double D = totalBytes != 0 ? static_cast<double>(totalBytes) : root_id != kNoNode ? static_cast<double>(R) : 1.0;

  // The folders are classified in parallel, in chunks of the index whose
  // tallies are then joined in index order.
  using Tallies = std::array<CategoryTally, kTallied>;
  const size_t n = index.id_count();
  // One chunk per 2048 ids plus one, at most 64: 10000 ids give 5 chunks, and chunk c covers ids
  // c*n/chunks up to (c+1)*n/chunks.
  const size_t chunks = std::min<size_t>(64, n / 2048 + 1);
  std::vector<Tallies> part(chunks);
  const PathTree* tree = index.tree();
  // When the root's key holds huggingface, /huggingface/hub can match from the root's text alone,
  // so every folder is classified.
  const bool sift = tree && !contains(to_lower_unicode(tree->root_key()), "huggingface");
  tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
    Tallies& t = part[c];
    for (size_t i = c * n / chunks; i < (c + 1) * n / chunks; ++i) {
      const NodeId id = static_cast<NodeId>(i);
      if (!index.is_dir(id) || id == root_id) continue;
      if (sift && id != 0 && !may_classify(*tree, id)) continue;
      std::string path = index.path(id);
      std::string P = to_lower_unicode(path);
      std::string N = to_lower_unicode(index.name(id));
      Cat cat = classify(path, P, N);
      if (cat == kTallied) continue;
      const IndexNode node = index.node(id);
      if ((cat == kCaches || cat == kLogs) && is_caches_or_logs_root(path))
        tally_add_root_children(t[cat], index, path, id);
      else
        tally_add(t[cat], std::move(path), node.sizeOnDisk, cat == kApps ? 1 : node.itemCount);
    }
  });
  Tallies tallies;
  for (auto& t : part) {
    for (int c = 0; c < kTallied; ++c) {
      tallies[c].bytes = sat_add(tallies[c].bytes, t[c].bytes);
      tallies[c].count = sat_add(tallies[c].count, t[c].count);
      for (auto& p : t[c].paths) tallies[c].paths.push_back(std::move(p));
    }
  }

  uint64_t S = 0;
  for (const auto& t : tallies) S = sat_add(S, t.bytes);
  // A folder and one inside it can both be tallied, such as a Library/Caches root and an .npm
  // folder within it. S can then exceed R, and the remainder is 0.
  const uint64_t other_bytes = S >= R ? 0 : R - S;
  // Used disk beyond the scanned folder's size, or 0 when the root's size reaches it.
  const uint64_t outside_bytes = usedBytes <= R ? 0 : usedBytes - R;

  Overview o;
  auto push = [&](int def, uint64_t bytes, uint64_t count, const std::vector<std::pair<std::string, uint64_t>>* pairs) {
    const CategoryDef& d = kDefs[def];
    Category cat;
    cat.id = d.id;
    cat.title = d.title;
    cat.detail = d.detail;
    if (auto at = cat.detail.find("{}"); at != std::string::npos) cat.detail.replace(at, 2, format_count(count));
    cat.sizeOnDisk = bytes;
    cat.itemCount = count;
    cat.percentOfDisk = D == 0 ? 0.0 : static_cast<double>(bytes) / D * 100.0;
    cat.color = d.color;
    cat.icon = d.icon;
    cat.bucket = d.bucket;
    if (pairs) cat.paths = top_category_paths(*pairs);
    switch (d.bucket) {
      case Bucket::Safe: o.safeBytes = sat_add(o.safeBytes, bytes); break;
      case Bucket::Worth: o.worthBytes = sat_add(o.worthBytes, bytes); break;
      case Bucket::Kept: o.keptBytes = sat_add(o.keptBytes, bytes); break;
    }
    o.categories.push_back(std::move(cat));
  };
  // Safe and Worth categories appear only when they hold bytes; the Kept ones below are always
  // pushed, even when empty.
  for (int c = kCaches; c <= kDownloads; ++c)
    if (tallies[c].bytes != 0) push(c, tallies[c].bytes, tallies[c].count, &tallies[c].paths);
  for (int c = kApps; c <= kMedia; ++c) push(c, tallies[c].bytes, tallies[c].count, &tallies[c].paths);
  // Other carries the root's whole item count and lists no paths.
  push(8, other_bytes, I, nullptr);
  if (usedBytes > R) push(9, outside_bytes, 0, nullptr);
  o.outsideBytes = outside_bytes;
  return o;
}

}  // namespace qv
