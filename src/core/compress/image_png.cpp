/*
 * Decodes PNG bytes held in memory into an 8- or 16-bit Image, and writes an Image as PNG to a
 * file descriptor, using libpng with custom I/O callbacks. Each entry point owns a context struct,
 * creates the libpng structs, calls a *_run function that holds the setjmp point, and destroys the
 * structs. It then reports this code's own error text, a write error number, or the message that
 * png_on_error stored.
 */
#include "core/compress/image_codecs.h"

// The C decoders report fatal errors by jumping back to a setjmp point. Every
// function below that calls setjmp keeps its state in a context struct owned
// by its caller, so the jump skips no C++ object and every value read after
// it lives in memory.

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

#include "core/base/util.h"

namespace qv {

namespace image_codec {

namespace {

// pos is the read offset into data. rows points into out->pixels. message receives the library's
// error text through the error pointer.
struct PngRead {
  std::string_view data;
  size_t pos = 0;
  Image* out = nullptr;
  std::vector<png_bytep> rows;
  std::string message;
  const char* own_error = nullptr;
};

// The error pointer is the context's message string, which was passed at creation, not the context
// itself. png_longjmp does not return.
void png_on_error(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<std::string*>(png_get_error_ptr(png));
  if (ctx) *ctx = msg ? msg : "PNG error";
  png_longjmp(png, 1);
}
void png_on_warning(png_structp, png_const_charp) {}

// When fewer than len bytes remain, it raises a libpng error rather than copying a short read.
// With 100 bytes of data, pos 96 and len 8, only 4 bytes remain, so it fails.
void png_read_mem(png_structp png, png_bytep out, size_t len) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (r->data.size() - r->pos < len) png_error(png, "Unexpected end of PNG data");
  std::memcpy(out, r->data.data() + r->pos, len);
  r->pos += len;
}

bool png_decode_run(PngRead* r, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, r, png_read_mem);
  png_read_info(png, info);
  if (!within_pixel_budget(png_get_image_width(png, info), png_get_image_height(png, info))) {
    r->own_error = kTooLarge;
    return false;
  }
  png_set_expand(png);  // palette to RGB, low-bit gray to 8 bits, tRNS to alpha
  // Lets png_read_image fill every row across all interlace passes.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  const size_t rowbytes = png_get_rowbytes(png, info);
  // png_error sends this text through png_on_error and jumps back.
  if (depth != 8 && depth != 16) png_error(png, "Unsupported PNG bit depth");
  const size_t total = buffer_size(w, h, static_cast<uint64_t>(channels), static_cast<uint64_t>(depth / 8));
  // Rows must be tightly packed for total to cover them: a width of 10 with 4 channels at 16 bits
  // needs 10*4*2 = 80 bytes per row.
  if (total == 0 || rowbytes != static_cast<size_t>(w) * static_cast<size_t>(channels) * (depth / 8)) {
    r->own_error = kTooLarge;
    return false;
  }
  Image& img = *r->out;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.depth = depth;
  img.pixels.resize(total);
  r->rows.resize(h);
  // The row pointers aim into the pixel buffer, so png_read_image writes straight into the image.
  for (uint32_t y = 0; y < h; ++y) r->rows[y] = img.pixels.data() + static_cast<size_t>(y) * rowbytes;
  png_read_image(png, r->rows.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

// If info cannot be created, ok stays false and the answer comes from message or the generic text.
std::string decode_png(std::string_view data, Image& out) {
  PngRead r;
  r.data = data;
  r.out = &out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.message, png_on_error, png_on_warning);
  if (!png) return "Cannot start the PNG decoder";
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info) {
    try {
      ok = png_decode_run(&r, png, info);
    } catch (const std::bad_alloc&) {
      r.own_error = kTooLarge;
    }
  }
  // info is passed only if it was created.
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (ok) return {};
  if (r.own_error) return r.own_error;
  return r.message.empty() ? "Cannot decode the PNG image" : r.message;
}

namespace {

// buf gathers encoder output and is written out once it reaches 64 KiB.
struct PngWrite {
  int fd = -1;
  int write_error = 0;
  std::vector<uint8_t> buf;
  const Image* img = nullptr;
  std::vector<png_bytep> rows;
  std::string message;
};

// Appends each piece libpng gives it and writes the whole buffer once it holds 65536 bytes or
// more. Whatever is still buffered at the end is written by encode_png.
void png_write_fd(png_structp png, png_bytep data, size_t len) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  w->buf.insert(w->buf.end(), data, data + len);
  if (w->buf.size() >= (1u << 16)) {
    if (int e = write_all(w->fd, w->buf.data(), w->buf.size())) {
      w->write_error = e;
      png_error(png, "write failed");
    }
    w->buf.clear();
  }
}
// Nothing to flush here: buffered bytes are written by png_write_fd and, at the end, by
// encode_png.
void png_flush_fd(png_structp) {}

bool png_encode_run(PngWrite* w, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, w, png_write_fd, png_flush_fd);
  // Indexed by channel count, 1 to 4; encode_png rejects any other count, so slot 0 is never used.
  static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
  const Image& img = *w->img;
  png_set_IHDR(png, info, img.width, img.height, img.depth, types[img.channels], PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row = img.row_bytes();
  w->rows.resize(img.height);
  for (uint32_t y = 0; y < img.height; ++y) w->rows[y] = const_cast<uint8_t*>(img.pixels.data()) + y * row;
  png_write_image(png, w->rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

}  // namespace image_codec

using namespace image_codec;

// The layout check keeps types[img.channels] in range and the depth at 8 or 16.
std::string encode_png(const Image& img, int fd) {
  if (img.channels < 1 || img.channels > 4 || (img.depth != 8 && img.depth != 16)) return "Unsupported image layout";
  PngWrite w;
  w.fd = fd;
  w.img = &img;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.message, png_on_error, png_on_warning);
  if (!png) return "Cannot start the PNG encoder";
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info) {
    try {
      ok = png_encode_run(&w, png, info);
    } catch (const std::bad_alloc&) {
      w.message = kTooLarge;
    }
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // The final piece of under 64 KiB is written only after a successful run.
  if (ok && !w.buf.empty()) {
    if (int e = write_all(fd, w.buf.data(), w.buf.size())) return os_error_text(e);
  }
  if (ok) return {};
  if (w.write_error) return os_error_text(w.write_error);
  return w.message.empty() ? "Cannot encode the PNG image" : w.message;
}

}  // namespace qv
