/*
 * One staged path with its display name, measured size and staging source.
 */
#pragma once
#include <cstdint>
#include <string>

namespace qv {

struct StagedItem {
  std::string path;
  std::string name;
  uint64_t sizeOnDisk = 0;
  std::string source;
};

}  // namespace qv
