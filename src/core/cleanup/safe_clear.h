#pragma once
// Staging the safe categories of the overview (caches, logs) in one step.
// It lives with the staged set, which it feeds, rather than with the scanner,
// whose categories it reads.

#include <vector>

#include "core/model/staged_item.h"
#include "core/base/result.h"
#include "core/model/app_scan.h"

namespace qv {

// Stages at most this many of the largest candidates at once.
inline constexpr size_t kSafeClearLimit = 80;

// Gathers the measurable, unprotected paths of the "safe" categories (a
// Caches or Logs root stands for its cleanable children), takes the largest
// that do not lie inside one already taken, stages them with the source
// "overview" and answers the whole staged set. Fails, staging nothing, before
// any scan or when there is no candidate.
Result<std::vector<StagedItem>> stage_safe_clear(AppScan& scan);

}  // namespace qv
