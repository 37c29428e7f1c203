// The strict data-file reader and both layouts of the writer (the indented
// one is that of last-scan.json and every other data file): whatever the
// reader accepts is written, and the written text reads back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto j = qv::parse_strict(text);
  if (!j) return 0;
  for (const std::string& written : {qv::to_compact(*j), qv::to_pretty(*j)}) {
    auto again = qv::parse_strict(written);
    if (!again) std::abort();  // our own text must always read back
    if (qv::to_compact(*again) != qv::to_compact(*j)) std::abort();
  }
  return 0;
}
