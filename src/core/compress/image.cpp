/*
 * Holds the codecs' shared write and size helpers, and picks a decoder and converts pixel layouts
 * for the image facility. decode_image chooses the decoder by the data's leading signature bytes
 * and answers an empty image on failure; to_rgb8 and to_rgb_or_rgba8 return an image unchanged
 * when its layout already fits and otherwise rebuild it with convert8.
 */
#include "core/compress/image.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/compress/image_codecs.h"
#include "core/base/util.h"

namespace qv {

namespace image_codec {

// Loops because write may take only part of the buffer; an interrupted call is retried, and any
// other failure answers its errno.
int write_all(int fd, const void* data, size_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

size_t buffer_size(uint64_t w, uint64_t h, uint64_t channels, uint64_t bytes_per_sample) {
  uint64_t n = sat_mul(sat_mul(sat_mul(w, h), channels), bytes_per_sample);
  // sat_mul stops at UINT64_MAX, so that value marks overflow; sizes above half the size_t range
  // are refused too, answering 0.
  if (n == UINT64_MAX || n > std::numeric_limits<size_t>::max() / 2) return 0;
  return static_cast<size_t>(n);
}

}  // namespace image_codec

using namespace image_codec;

namespace {

// 16-bit sample (big-endian) scaled to 8 bits, rounded.
inline uint8_t to8(const uint8_t* p) {
  unsigned v = (static_cast<unsigned>(p[0]) << 8) | p[1];
  // Rounded scaling from 0..65535 to 0..255: 32768 gives (8355840 + 32767) / 65535 = 128, and
  // 65535 gives 255.
  return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
}

Image convert8(const Image& img, int out_channels) {
  Image out;
  out.width = img.width;
  out.height = img.height;
  out.channels = out_channels;
  out.depth = 8;
  const size_t px = static_cast<size_t>(img.width) * img.height;
  out.pixels.resize(px * static_cast<size_t>(out_channels));
  const size_t step = static_cast<size_t>(img.depth / 8);
  const size_t in_ch = static_cast<size_t>(img.channels);
  const uint8_t* src = img.pixels.data();
  uint8_t* dst = out.pixels.data();
  auto sample = [&](size_t i, size_t c) -> uint8_t {
    const uint8_t* p = src + (i * in_ch + c) * step;
    return step == 2 ? to8(p) : *p;
  };
  // One or two channels are gray, so the first sample fills red, green and blue; alpha is the last
  // input channel when there are two or four channels, and 255 otherwise.
  const bool gray = in_ch <= 2;
  const bool has_alpha = in_ch == 2 || in_ch == 4;
  for (size_t i = 0; i < px; ++i) {
    uint8_t r = sample(i, 0);
    uint8_t g = gray ? r : sample(i, 1);
    uint8_t b = gray ? r : sample(i, 2);
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    if (out_channels == 4) dst[3] = has_alpha ? sample(i, in_ch - 1) : 255;
    dst += out_channels;
  }
  return out;
}

}  // namespace

std::string decode_image(std::string_view data, Image& out) {
  out = Image{};
  std::string err;
  if (is_jpeg(data)) err = decode_jpeg(data, out);
  else if (data.size() >= 8 && data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) err = decode_png(data, out);
  else if (data.size() >= 6 && (data.substr(0, 6) == "GIF87a" || data.substr(0, 6) == "GIF89a")) err = decode_gif(data, out);
  else if (data.size() >= 12 && data.substr(0, 4) == "RIFF" && data.substr(8, 4) == "WEBP") err = decode_webp(data, out);
  else return "The image format could not be determined or is not supported";
  if (!err.empty()) out = Image{};
  return err;
}

Image to_rgb8(const Image& img) {
  if (img.channels == 3 && img.depth == 8) return img;
  return convert8(img, 3);
}

Image to_rgb_or_rgba8(const Image& img) {
  int want = (img.channels == 2 || img.channels == 4) ? 4 : 3;
  if (img.channels == want && img.depth == 8) return img;
  return convert8(img, want);
}

}  // namespace qv
