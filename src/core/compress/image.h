#pragma once
// The image facility: decodes PNG, JPEG, GIF (first frame) and WebP files
// and encodes JPEG at a quality, PNG and lossless WebP. Failures come back as
// error texts; a damaged file never ends the process.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;  // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
  int depth = 8;     // bits per sample: 8, or 16 (big-endian, from PNG only)
  std::vector<uint8_t> pixels;  // rows top to bottom, no padding

  size_t row_bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(channels) * (depth / 8); }
};

// Answers an empty text on success, otherwise the error.
std::string decode_image(std::string_view data, Image& out);

// 8-bit RGB (alpha dropped, gray spread, 16-bit samples scaled).
Image to_rgb8(const Image& img);
// 8-bit RGB or RGBA, whichever keeps the image's alpha.
Image to_rgb_or_rgba8(const Image& img);

// Each writes the whole encoded file to the open descriptor `fd` (which stays
// open) and answers an empty text, or the error.
std::string encode_jpeg(const Image& rgb8, int quality, int fd);
std::string encode_png(const Image& img, int fd);
std::string encode_webp_lossless(const Image& img, int fd);

// Re-encodes JPEG data as JPEG at a quality without holding the whole image:
// rows go from the decoder to the encoder as they are decoded. Answers an
// empty text, or the error; `not_jpeg` is set when the data is not JPEG.
std::string transcode_jpeg(std::string_view data, int quality, int fd, bool& not_jpeg);

}  // namespace qv
