// activity.json as the activity log reads it; whatever it accepts is written
// again and reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/activity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto store = qv::parse_activity_store(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!store) return 0;
  const std::string text = qv::activity_store_text(*store);
  auto again = qv::parse_activity_store(text);
  if (!again || qv::activity_store_text(*again) != text) std::abort();
  return 0;
}
