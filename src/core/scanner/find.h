#pragma once
// Search by name, extension and kind over the flat list of the last scan.
//
// The page searches on every keystroke, so a search never touches the disk
// and costs one pass over the flat list's search text (every lower-cased
// name in a few large blocks, see SearchText): the needle is looked for with
// memmem over whole blocks, and only the entries it lands in are looked at
// one by one. Nothing is allocated per entry except the hit itself, and
// nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scanner/tree.h"
#include "core/model/app_scan.h"

namespace qv {

// Hits collected before matching stops; the sort sees only these.
inline constexpr size_t kFindHitLimit = 50000;
inline constexpr uint64_t kFindDefaultLimit = 500;
inline constexpr uint64_t kFindMaxLimit = 2000;

struct FindQuery {
  std::string needle;              // lower-cased terms joined with one blank
  std::optional<std::string> ext;  // the last "ext:" term, without its leading dots
  std::optional<std::string> kind; // lower-cased
};

// Splits at runs of Unicode white space and lower-cases every term; "ext:"
// terms set the extension filter, every other term goes into the needle.
FindQuery parse_find_query(std::string_view query, std::optional<std::string_view> kind);

// The answer of find_files: hits by score, then size, then lower-cased name,
// then walk order, at most `limit` (none: 500; raised to 1, lowered to 2000).
std::vector<TreeNode> find_matches(AppScan& scan, std::string_view query, std::optional<uint64_t> limit,
                                   std::optional<std::string_view> kind);
size_t find_index_count(AppScan& scan);

}  // namespace qv
