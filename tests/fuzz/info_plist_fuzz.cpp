// An application's Info.plist as the application list reads it, XML text or
// binary: whatever the bytes, the reader ends, within the stack and memory,
// and any value it finds is valid UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/apps/info_plist.h"
#include "core/base/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qv::BundleInfo info = qv::parse_info_plist(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& v : {info.identifier, info.version})
    if (v && !qv::is_valid_utf8(*v)) std::abort();
  return 0;
}
