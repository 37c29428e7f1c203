/*
 * Builds the drill-in list for one category of the current overview. It copies the summary under
 * its lock, then turns each of the category's paths into tree nodes; a Caches or Logs root is
 * expanded into its cleanable children. Pathless "other" and "outside" categories take the root's
 * children instead. The items are then reduced to one per path and ordered largest first.
 */
#include "core/scanner/category_items.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/protected_paths.h"

namespace qv {

void write_json(JsonWriter& w, const CategoryItems& c) {
  w.begin_object();
  w.field("id", c.id);
  w.field("title", c.title);
  w.field("detail", c.detail);
  w.field("bucket", bucket_name(c.bucket));
  w.field("color", c.color);
  w.field("sizeOnDisk", c.sizeOnDisk);
  w.field("overviewSize", c.overviewSize);
  w.field("itemCount", c.itemCount);
  w.key("items");
  write_json(w, c.items);
  w.end_object();
}

Result<CategoryItems> get_category_items(AppScan& scan, std::string_view category_id) {
  std::optional<ScanSummary> summary;
  {
    // The lock is held only for the copy, so the lookups below run on a copy that a finishing scan
    // cannot change.
    Held held(scan.current_summary);
    summary = *held;
  }
  if (!summary) return fail("Scan first to browse categories.");
  const auto& cats = summary->overview.categories;
  auto cat = std::find_if(cats.begin(), cats.end(), [&](const Category& c) { return c.id == category_id; });
  if (cat == cats.end()) return fail(fmt::format("Unknown category: {}", category_id));

  std::vector<TreeNode> items;
  auto add = [&](const std::string& path) {
    if (auto n = node_for_path(scan, path)) items.push_back(std::move(*n));
  };
  for (const auto& path : cat->paths) {
    if (is_caches_or_logs_root(path)) {
      for (const auto& child : list_cleanable_children(path)) add(child);
    } else {
      add(path);
    }
  }
  // This replaces the items only when the category lists no paths at all. The list is cut to
  // kRootItemsLimit before duplicates are removed.
  if (cat->paths.empty() && (cat->id == "other" || cat->id == "outside")) {
    items = list_children(scan, summary->root);
    if (items.size() > kRootItemsLimit) items.resize(kRootItemsLimit);
  }

  std::unordered_set<std::string> seen;
  std::vector<TreeNode> unique;
  // The first node seen for a path wins. The stable sort keeps the earlier order among equal
  // sizes.
  for (auto& n : items)
    if (seen.insert(n.path).second) unique.push_back(std::move(n));
  std::stable_sort(unique.begin(), unique.end(),
                   [](const TreeNode& a, const TreeNode& b) { return a.sizeOnDisk > b.sizeOnDisk; });

  CategoryItems out;
  out.id = cat->id;
  out.title = cat->title;
  out.detail = cat->detail;
  out.bucket = cat->bucket;
  out.color = cat->color;
  uint64_t sum = 0;
  for (const auto& n : unique) sum += n.sizeOnDisk;
  // For example, items of 3 GB and 1 GB give 4 GB. With no items left, the summary's own figure is
  // used, so the result never reports zero merely because the paths are gone.
  out.sizeOnDisk = unique.empty() ? cat->sizeOnDisk : sum;
  out.overviewSize = cat->sizeOnDisk;
  out.itemCount = unique.size();
  out.items = std::move(unique);
  return out;
}

}  // namespace qv
