#pragma once
// The scan index and the flat list of scanned entries.
// (Placeholder shape; the scan engine defines the real layout.)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct FindEntry {
  std::string path;
  std::string name;
  std::string nameLower;
  std::string ext;
  bool isDir = false;
  uint64_t logicalSize = 0;
  uint64_t sizeOnDisk = 0;
  std::optional<int64_t> modified;
};

class ScanIndex {
 public:
  void clear() {}
  bool empty() const { return true; }
};

using FindList = std::vector<FindEntry>;

}  // namespace qv
