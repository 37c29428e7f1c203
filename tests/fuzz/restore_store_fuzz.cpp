// restorable.json as the cleanup batches are read from it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/cleanup/restore_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)qv::parse_restore_store(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
