#pragma once
// The files and folders behind one category of the current overview, for the
// page's drill-in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/scanner/tree.h"
#include "core/model/app_scan.h"

namespace qv {

// Items of "other" and "outside", which have no paths of their own: the
// root's largest children.
inline constexpr size_t kRootItemsLimit = 80;

struct CategoryItems {
  std::string id;
  std::string title;
  std::string detail;
  Bucket bucket = Bucket::Kept;
  std::string color;
  uint64_t sizeOnDisk = 0;    // the items' sum; the category's own size when there are none
  uint64_t overviewSize = 0;  // the category's size as the summary has it
  uint64_t itemCount = 0;
  std::vector<TreeNode> items;  // largest first
};
void write_json(JsonWriter& w, const CategoryItems& c);

// A Caches or Logs root among the category's paths stands for its cleanable
// children; paths that no longer yield a node are dropped; each path once.
// Works on a copy of the summary, so a scan finishing meanwhile changes nothing.
Result<CategoryItems> get_category_items(AppScan& scan, std::string_view category_id);

}  // namespace qv
