/*
 * Saves folder-size snapshots to snapshots.json and compares them. save_snapshot takes the current
 * summary from current_scan and the root's direct child folders from the index. It puts the new
 * snapshot in front of the stored list, cuts the list to SNAPSHOT_LIMIT and rewrites the file,
 * then records an activity entry. Each compare reloads the store, finds snapshots by id and passes
 * every path's before and after size to add_delta, which files the change under grew or shrank.
 * Both lists are then ordered by absolute change. The write_json overloads produce exactly the
 * fields parse_snapshot_store reads back.
 */
#include "core/scanner/snapshots.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "core/base/activity.h"
#include "core/base/path_text.h"
#include "core/base/paths.h"
#include "core/scanner/tree.h"
#include "core/base/util.h"

namespace qv {

void write_json(JsonWriter& w, const FolderSnap& f) {
  w.begin_object();
  w.field("path", f.path);
  w.field("name", f.name);
  w.field("sizeOnDisk", f.sizeOnDisk);
  w.field("itemCount", f.itemCount);
  w.end_object();
}

void write_json(JsonWriter& w, const TreeSnapshot& s) {
  w.begin_object();
  w.field("id", s.id);
  w.field("name", s.name);
  w.field("root", s.root);
  w.field("createdAt", s.createdAt);
  w.field("totalOnDisk", s.totalOnDisk);
  w.key("folders");
  write_json(w, s.folders);
  w.end_object();
}

void write_json(JsonWriter& w, const SnapshotDelta& d) {
  w.begin_object();
  w.field("path", d.path);
  w.field("name", d.name);
  w.field("before", d.before);
  w.field("after", d.after);
  w.field("delta", d.delta);
  w.end_object();
}

void write_json(JsonWriter& w, const SnapshotComparison& c) {
  w.begin_object();
  w.field("aId", c.aId);
  w.field("bId", c.bId);
  w.key("grew");
  write_json(w, c.grew);
  w.key("shrank");
  write_json(w, c.shrank);
  w.end_object();
}

std::string snapshot_store_path() { return path_join(app_data_dir(), "snapshots.json"); }

std::string snapshot_store_text(const std::vector<TreeSnapshot>& items) {
  JsonWriter w(true);
  w.begin_object();
  w.key("items");
  write_json(w, items);
  w.end_object();
  return w.take();
}

// Any element that is not an object, or any BadShape raised while reading fields, rejects the
// whole store rather than skipping one entry.
std::optional<std::vector<TreeSnapshot>> parse_snapshot_store(std::string_view text) {
  auto j = parse_strict(text);
  if (!j) return std::nullopt;
  try {
    std::vector<TreeSnapshot> out;
    for (const Json& v : get_array(*j, "items")) {
      if (!v.is_object()) throw BadShape{};
      TreeSnapshot s;
      s.id = get_string(v, "id");
      s.name = get_string(v, "name");
      s.root = get_string(v, "root");
      s.createdAt = get_i64(v, "createdAt");
      s.totalOnDisk = get_u64(v, "totalOnDisk");
      for (const Json& f : get_array(v, "folders")) {
        if (!f.is_object()) throw BadShape{};
        s.folders.push_back({get_string(f, "path"), get_string(f, "name"), get_u64(f, "sizeOnDisk"),
                             get_u64(f, "itemCount")});
      }
      out.push_back(std::move(s));
    }
    return out;
  } catch (const BadShape&) {
    return std::nullopt;
  }
}

std::vector<TreeSnapshot> load_snapshot_store() {
  auto text = read_file(snapshot_store_path());
  // A missing file and a malformed one both give an empty list, so the next save replaces a
  // malformed file with the new snapshot alone.
  if (!text) return {};
  return parse_snapshot_store(*text).value_or(std::vector<TreeSnapshot>{});
}

std::string default_snapshot_name(std::string_view root, int64_t at) {
  auto last = last_component(root);
  std::string folder = last && is_valid_utf8(*last) ? std::string(*last) : std::string("scan");
  time_t t = static_cast<time_t>(at);
  struct tm local {};
  char stamp[32] = "";
  // If localtime_r fails, stamp stays empty and the name ends in a bare dash, such as "Music-".
  if (::localtime_r(&t, &local)) ::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M", &local);
  return folder + "-" + stamp;
}

namespace {

// The current summary, unless a new scan is walking: it has emptied the
// index, and the summary alone would describe a scan that is being replaced.
// Otherwise an index without the summary's root (the root itself moved to
// the Trash, a scan that failed) leaves the root entry alone to compare.
std::optional<ScanSummary> current_scan(AppScan& scan) {
  // The summary is copied and its lock released before scan_index is taken, so this function never
  // holds both locks at once.
  std::optional<ScanSummary> s;
  {
    Held summary(scan.current_summary);
    s = *summary;
  }
  if (!s) return s;
  // The index is only checked while a scan runs; a root missing from it then means the walk
  // emptied it.
  if (scan.scan_running.load()) {
    Held index(scan.scan_index);
    if (index->find(s->root) == kNoNode) return std::nullopt;
  }
  return s;
}

const TreeSnapshot* find_snapshot(const std::vector<TreeSnapshot>& store, std::string_view id) {
  for (const auto& s : store)
    if (s.id == id) return &s;
  return nullptr;
}

// Negating through uint64_t gives INT64_MIN the magnitude 2^63 without signed overflow.
uint64_t magnitude(int64_t d) { return d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d); }

// Adds a change to grew or shrank (nothing when the size is unchanged).
void add_delta(SnapshotComparison& c, const std::string& path, const std::string& name, uint64_t before,
               uint64_t after) {
  if (before == after) return;
  // after - before, saturated to the signed range instead of wrapping.
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  // Example: before 10, after 4 gives gap 6 and delta -6, filed under shrank. A gap above
  // INT64_MAX saturates to INT64_MAX or INT64_MIN.
  const uint64_t gap = after > before ? after - before : before - after;
  int64_t delta;
  if (after > before) delta = gap > kMax ? INT64_MAX : static_cast<int64_t>(gap);
  else delta = gap > kMax ? INT64_MIN : -static_cast<int64_t>(gap);
  SnapshotDelta d{path, name, before, after, delta};
  (d.delta > 0 ? c.grew : c.shrank).push_back(std::move(d));
}

void sort_by_magnitude(std::vector<SnapshotDelta>& list) {
  // The sort is stable, so equal magnitudes keep the order in which the paths were visited.
  std::stable_sort(list.begin(), list.end(), [](const SnapshotDelta& a, const SnapshotDelta& b) {
    return magnitude(a.delta) > magnitude(b.delta);
  });
}

}  // namespace

Result<TreeSnapshot> save_snapshot(AppScan& scan, std::optional<std::string> name) {
  auto summary = current_scan(scan);
  if (!summary) return fail("Run a scan before saving a snapshot");

  TreeSnapshot snap;
  // The root comes first with the summary's totals. The children arrive from list_children already
  // sorted by size, and files among them are skipped.
  snap.folders.push_back({summary->root, summary->rootLabel, summary->totalOnDisk, summary->totalItems});
  for (const auto& c : list_children(scan, summary->root))
    if (c.isDir) snap.folders.push_back({c.path, c.name, c.sizeOnDisk, c.itemCount});
  snap.id = new_uuid();
  const int64_t now = now_unix();
  snap.name = name ? std::move(*name) : default_snapshot_name(summary->root, now);
  snap.createdAt = now;
  snap.root = summary->root;
  snap.totalOnDisk = summary->totalOnDisk;

  // The store is read just before writing. The newest snapshot goes in front, so the resize drops
  // the oldest entries beyond the limit.
  std::vector<TreeSnapshot> store = load_snapshot_store();
  store.insert(store.begin(), snap);
  if (store.size() > SNAPSHOT_LIMIT) store.resize(SNAPSHOT_LIMIT);
  // When the write fails, the error text is returned and no activity is recorded.
  if (auto w = write_file_atomic(snapshot_store_path(), snapshot_store_text(store)); !w) return fail(w.error());
  record_activity("snapshot", "Saved snapshot", snap.name, snap.totalOnDisk);
  return snap;
}

std::vector<TreeSnapshot> list_snapshots() { return load_snapshot_store(); }

Result<SnapshotComparison> compare_snapshots(std::string_view a_id, std::string_view b_id) {
  const std::vector<TreeSnapshot> store = load_snapshot_store();
  const TreeSnapshot* a = find_snapshot(store, a_id);
  if (!a) return fail("Snapshot A not found");
  const TreeSnapshot* b = find_snapshot(store, b_id);
  if (!b) return fail("Snapshot B not found");

  // Path -> entry, the last occurrence counting; `order` keeps the union of
  // the paths, each once, A's first.
  std::vector<std::string> order;
  auto index = [&](const TreeSnapshot& s) {
    std::unordered_map<std::string, const FolderSnap*> m;
    for (const auto& f : s.folders) {
      // insert_or_assign reports fresh only for a new key, so a repeated path keeps one slot in
      // order but points at its last entry.
      auto [it, fresh] = m.insert_or_assign(f.path, &f);
      (void)it;
      if (fresh) order.push_back(f.path);
    }
    return m;
  };
  auto am = index(*a);
  auto bm = index(*b);
  std::unordered_map<std::string, bool> listed;
  SnapshotComparison c;
  c.aId = std::string(a_id);
  c.bId = std::string(b_id);
  for (const auto& path : order) {
    // A path held by both snapshots is pushed to order once per index call; listed skips the
    // second copy.
    if (!listed.emplace(path, true).second) continue;
    auto ai = am.find(path);
    auto bi = bm.find(path);
    uint64_t before = ai == am.end() ? 0 : ai->second->sizeOnDisk;
    uint64_t after = bi == bm.end() ? 0 : bi->second->sizeOnDisk;
    // The name comes from B when B has the path, else from A. A path missing from B counts as 0
    // after and lands in shrank.
    add_delta(c, path, bi != bm.end() ? bi->second->name : ai->second->name, before, after);
  }
  sort_by_magnitude(c.grew);
  sort_by_magnitude(c.shrank);
  // The cut comes after sorting, so the largest changes in each direction are the ones kept.
  if (c.grew.size() > COMPARE_DELTA_LIMIT) c.grew.resize(COMPARE_DELTA_LIMIT);
  if (c.shrank.size() > COMPARE_DELTA_LIMIT) c.shrank.resize(COMPARE_DELTA_LIMIT);
  return c;
}

Result<SnapshotComparison> compare_snapshot_to_current(AppScan& scan, std::string_view snap_id) {
  const std::vector<TreeSnapshot> store = load_snapshot_store();
  const TreeSnapshot* s = find_snapshot(store, snap_id);
  if (!s) return fail("Snapshot not found");
  auto summary = current_scan(scan);
  if (!summary) return fail("No current scan");

  // A stored snapshot holds its paths as JSON text: the current ones are
  // compared in that form, repaired where a name is not UTF-8.
  std::unordered_map<std::string, uint64_t> now;
  // Keys are repaired with utf8_lossy so they match the stored text. Only the snapshot's folders
  // are walked below, so a child that is new since the snapshot is not listed.
  for (const auto& c : list_children(scan, summary->root)) now[utf8_lossy(c.path)] = c.sizeOnDisk;
  // The root is entered last, so its summary total wins over any child entry that repairs to the
  // same text.
  now[utf8_lossy(summary->root)] = summary->totalOnDisk;

  SnapshotComparison c;
  c.aId = s->id;
  c.bId = "current";
  for (const auto& f : s->folders) {
    auto it = now.find(f.path);
    // A snapshot folder that no longer exists compares against 0 and shows as shrunk by its whole
    // size.
    add_delta(c, f.path, f.name, f.sizeOnDisk, it == now.end() ? 0 : it->second);
  }
  sort_by_magnitude(c.grew);
  sort_by_magnitude(c.shrank);
  return c;
}

}  // namespace qv
