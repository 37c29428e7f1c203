/*
 * Writes the small image files that the compressor tests decode. pattern_image builds a
 * deterministic image from a seed. PNG, palette PNG and GIF files are written by calling libpng
 * and giflib directly, while the JPEG and WebP writers reuse the program's own encoders through a
 * file-descriptor helper. A writer throws std::runtime_error when it cannot open its file, so a
 * test stops where setup failed.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include <gif_lib.h>
#include <png.h>

#include "support/temp_home.h"

namespace qv::test {

// Each sample is an x/y ramp plus 40 per channel, taken mod 256, then offset by noise in [-noise,
// noise] from a seeded linear congruential sequence and clamped to 0..255. The last channel of
// gray+alpha or RGBA is instead an alpha that falls with x: with w=37 and x=36 it is 255-2304/37 =
// 193. The w?w:1 and h?h:1 guards avoid division by zero.
Image pattern_image(uint32_t w, uint32_t h, int channels, int depth, unsigned seed, int noise) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.depth = depth;
  img.pixels.resize(img.row_bytes() * h);
  unsigned rng = seed * 2654435761u + 1;
  size_t i = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        rng = rng * 1103515245u + 12345u;
        int n = noise ? static_cast<int>((rng >> 16) % static_cast<unsigned>(2 * noise + 1)) - noise : 0;
        int base = c == channels - 1 && (channels == 2 || channels == 4)
                       ? 255 - static_cast<int>((x * 64) / (w ? w : 1))
                       : static_cast<int>((x * 255 / (w ? w : 1) + y * 128 / (h ? h : 1) + c * 40) % 256);
        int v = std::min(255, std::max(0, base + n));
        if (depth == 16) {
          // v*257 spreads 0..255 across both bytes, and x%7 gives the low byte some content of its
          // own. The high byte is stored first, as PNG keeps 16-bit samples.
          unsigned v16 = static_cast<unsigned>(v) * 257u + static_cast<unsigned>(x % 7);
          img.pixels[i++] = static_cast<uint8_t>(v16 >> 8);
          img.pixels[i++] = static_cast<uint8_t>(v16 & 0xFF);
        } else {
          img.pixels[i++] = static_cast<uint8_t>(v);
        }
      }
  return img;
}

void write_png_file(const std::string& path, const Image& img, int level) {
  make_dirs(path.substr(0, path.rfind('/')));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point, where they become an exception.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write failed");
  png_init_io(png, f);
  png_set_compression_level(png, level);
  if (level == 0) png_set_filter(png, 0, PNG_FILTER_NONE);
  // Indexed by channel count: 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA. Index 0 is unused.
  static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, img.width, img.height, img.depth, types[img.channels], PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<uint8_t*>(img.pixels.data()) + y * img.row_bytes());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void write_palette_png(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write failed");
  png_init_io(png, f);
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color pal[2] = {{10, 20, 30}, {200, 100, 50}};
  png_set_PLTE(png, info, pal, 2);
  // One tRNS entry makes palette index 0 fully transparent while index 1 stays opaque. The decode
  // test therefore expects 10,20,30,0 then 200,100,50,255.
  png_byte trans[1] = {0};
  png_set_tRNS(png, info, trans, 1, nullptr);
  png_write_info(png, info);
  png_byte row[2] = {0, 1};
  png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void write_gif_file(const std::string& path) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  if (!g) throw std::runtime_error("cannot write gif");
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  // Selects GIF89, which the graphics control extension needs.
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, 6, 4, 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 1;
  gcb.DelayTime = 10;
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  GifByteType ext[4];
  // Fills the four-byte extension block and returns its length for EGifPutExtension.
  size_t n = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  EGifPutImageDesc(g, 2, 1, 3, 2, false, nullptr);
  GifPixelType rows[2][3] = {{2, 1, 3}, {3, 2, 1}};
  EGifPutLine(g, rows[0], 3);
  EGifPutLine(g, rows[1], 3);
  EGifPutImageDesc(g, 0, 0, 6, 4, false, nullptr);
  GifPixelType full[6] = {3, 3, 3, 3, 3, 3};
  for (int y = 0; y < 4; ++y) EGifPutLine(g, full, 6);
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
}

namespace {
// Creates or truncates the file with mode 0644 and hands its descriptor to encode. The descriptor
// is closed before any throw. An empty returned string means success.
template <typename F>
void write_with(const std::string& path, F encode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  std::string err = encode(fd);
  ::close(fd);
  if (!err.empty()) throw std::runtime_error(err);
}
}  // namespace

void write_jpeg_file(const std::string& path, const Image& rgb8, int quality) {
  write_with(path, [&](int fd) { return encode_jpeg(rgb8, quality, fd); });
}

void write_webp_file(const std::string& path, const Image& img) {
  write_with(path, [&](int fd) { return encode_webp_lossless(img, fd); });
}

std::string file_bytes(const std::string& path) { return read_text(path); }

}  // namespace qv::test
