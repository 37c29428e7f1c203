#pragma once
// The staged set: the paths the user chose for removal, kept in AppScan.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/model/staged_item.h"
#include "core/model/app_scan.h"

namespace qv {

// What other parts hand over for staging. size 0: measure it when staging.
struct StageCandidate {
  std::string path;
  std::string name;
  uint64_t size = 0;
};

// Stages one path from the page; answers the staged set or the reason it
// could not be staged (the set is then unchanged).
Result<std::vector<StagedItem>> stage_path(AppScan& scan, std::string_view path, std::string_view source);

// Adds candidates, skipping protected and already staged paths; a Caches or
// Logs root is replaced by its children. Never fails.
std::vector<StagedItem> stage_items(AppScan& scan, const std::vector<StageCandidate>& candidates,
                                    std::string_view source);

// The children of a Caches or Logs root as candidates, sizes from the index
// when it has them, children that measure 0 left out.
std::vector<StageCandidate> staging_candidates(AppScan& scan, const std::vector<std::string>& children);

// Removes every item whose path equals the text exactly, or whose path is not
// valid UTF-8 and repairs to the text (the form the page knows it by).
std::vector<StagedItem> unstage_item(AppScan& scan, std::string_view path);
std::vector<StagedItem> unstage_all(AppScan& scan);
// Measures every item again; vanished paths keep their place with size 0.
std::vector<StagedItem> remeasure_staged_set(AppScan& scan);
std::vector<StagedItem> clone_staged_list(AppScan& scan);

}  // namespace qv
