// snapshots.json as the snapshot store reads it; whatever it accepts is
// written again and reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/scanner/snapshots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto items = qv::parse_snapshot_store(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!items) return 0;
  const std::string text = qv::snapshot_store_text(*items);
  auto again = qv::parse_snapshot_store(text);
  if (!again || qv::snapshot_store_text(*again) != text) std::abort();
  return 0;
}
