#pragma once
// The overview of a scan: the ten space categories and the three buckets.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/records.h"
#include "core/model/index.h"

namespace qv {

// Sorts the index's folders into the categories. `root` is the key of the
// scanned folder's own node. Reads the index without changing it; touches the
// disk only for Caches/Logs roots and "target" folders.
Overview build_overview(const ScanIndex& index, std::string_view root, uint64_t totalBytes, uint64_t usedBytes);

// 1234567 -> "1,234,567"
std::string format_count(uint64_t n);

}  // namespace qv
