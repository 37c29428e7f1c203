// The GIF decoder of the image facility on any bytes: an error text or an
// image whose pixels match its dimensions, within the pixel budget.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/compress/image_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::Image img;
  const std::string err = qv::image_codec::decode_gif(std::string_view(reinterpret_cast<const char*>(data), size), img);
  if (!err.empty()) return 0;
  if (!qv::image_codec::within_pixel_budget(img.width, img.height)) std::abort();
  if (img.pixels.size() != img.row_bytes() * img.height) std::abort();
  (void)qv::to_rgb8(img);
  return 0;
}
