#pragma once
// One staged path: what the user chose for removal, with its size.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace qv {

struct StagedItem {
  std::string path;
  std::string name;
  uint64_t sizeOnDisk = 0;
  std::string source;
};

void write_json(JsonWriter& w, const StagedItem& item);
// The staged set as a JSON array of items, in stored order (compact).
std::string write_staged_list(const std::vector<StagedItem>& items);

}  // namespace qv
