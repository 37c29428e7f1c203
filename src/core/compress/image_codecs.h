#pragma once
// What the codecs of the image facility share, one file per format:
// image_jpeg.cpp, image_png.cpp, image_gif.cpp and image_webp.cpp; image.cpp
// picks the decoder by the file's signature and converts pixel layouts.
//
// Every decoder reads the image's dimensions from its header first and
// refuses an image above the pixel budget before anything is allocated for
// it: a small file must not be able to ask for gigabytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/compress/image.h"

namespace qv::image_codec {

// 2^28 pixels (for example 16384 x 16384): far beyond any camera, and still
// within what one decoded image may take in memory.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
inline bool within_pixel_budget(uint64_t width, uint64_t height) {
  return width <= kMaxPixels && height <= kMaxPixels && width * height <= kMaxPixels;
}

inline constexpr const char* kTooLarge = "The image is too large";

// Writes everything; answers 0 or the errno.
int write_all(int fd, const void* data, size_t len);
// Buffer size for width x height x channels x bytes, or 0 when it overflows.
size_t buffer_size(uint64_t w, uint64_t h, uint64_t channels, uint64_t bytes_per_sample);

// Each answers an empty text, or the error; `out` is left for the caller to
// clear on failure.
bool is_jpeg(std::string_view data);
std::string decode_jpeg(std::string_view data, Image& out);
std::string decode_png(std::string_view data, Image& out);
std::string decode_gif(std::string_view data, Image& out);
std::string decode_webp(std::string_view data, Image& out);

}  // namespace qv::image_codec
