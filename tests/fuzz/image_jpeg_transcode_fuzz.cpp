// JPEG to JPEG without holding the image: any bytes, written to /dev/null.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/compress/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  bool not_jpeg = false;
  (void)qv::transcode_jpeg(std::string_view(reinterpret_cast<const char*>(data), size), 55, sink, not_jpeg);
  return 0;
}
