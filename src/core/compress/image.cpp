#include "core/compress/image.h"

// The C decoders report fatal errors by jumping back to a setjmp point. Every
// function below that calls setjmp keeps its state in a context struct owned
// by its caller, so the jump skips no C++ object and every value read after
// it lives in memory.

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <algorithm>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "core/util.h"

namespace qv {

namespace {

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

// Buffer size for width x height x channels x bytes, or 0 when it overflows.
size_t buffer_size(uint64_t w, uint64_t h, uint64_t channels, uint64_t bytes_per_sample) {
  uint64_t n = sat_mul(sat_mul(sat_mul(w, h), channels), bytes_per_sample);
  if (n == UINT64_MAX || n > std::numeric_limits<size_t>::max() / 2) return 0;
  return static_cast<size_t>(n);
}

const char* kTooLarge = "The image is too large";

// ---------------------------------------------------------------- JPEG

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_on_error(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}
void jpeg_on_message(j_common_ptr) {}  // warnings are not printed

void jpeg_error_init(JpegError& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = jpeg_on_error;
  e.pub.output_message = jpeg_on_message;
  e.message[0] = 0;
}

// Writes the compressed stream to a descriptor through a buffer.
struct FdDest {
  jpeg_destination_mgr pub;
  int fd = -1;
  int write_error = 0;
  JOCTET buf[1 << 16];
};

void fd_dest_init(j_compress_ptr c) {
  auto* d = reinterpret_cast<FdDest*>(c->dest);
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
}
boolean fd_dest_empty(j_compress_ptr c) {
  auto* d = reinterpret_cast<FdDest*>(c->dest);
  if (int e = write_all(d->fd, d->buf, sizeof d->buf)) {
    d->write_error = e;
    ERREXIT(c, JERR_FILE_WRITE);
  }
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
  return TRUE;
}
void fd_dest_term(j_compress_ptr c) {
  auto* d = reinterpret_cast<FdDest*>(c->dest);
  size_t n = sizeof d->buf - d->pub.free_in_buffer;
  if (int e = write_all(d->fd, d->buf, n)) {
    d->write_error = e;
    ERREXIT(c, JERR_FILE_WRITE);
  }
}

void fd_dest_attach(j_compress_ptr c, FdDest& d, int fd) {
  d.fd = fd;
  d.pub.init_destination = fd_dest_init;
  d.pub.empty_output_buffer = fd_dest_empty;
  d.pub.term_destination = fd_dest_term;
  c->dest = &d.pub;
}

bool is_jpeg(std::string_view d) { return d.size() >= 3 && d.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3); }

struct JpegDecode {
  jpeg_decompress_struct cinfo;
  JpegError err;
  std::string_view data;
  Image* out = nullptr;
  std::vector<uint8_t> row;  // one CMYK row
  const char* own_error = nullptr;
};

void cmyk_to_rgb(const uint8_t* in, uint8_t* out, size_t pixels, bool inverted) {
  for (size_t i = 0; i < pixels; ++i) {
    unsigned c = in[4 * i], m = in[4 * i + 1], y = in[4 * i + 2], k = in[4 * i + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Stored inverted (the usual Adobe form): each channel times K.
    out[3 * i] = static_cast<uint8_t>(c * k / 255);
    out[3 * i + 1] = static_cast<uint8_t>(m * k / 255);
    out[3 * i + 2] = static_cast<uint8_t>(y * k / 255);
  }
}


bool jpeg_decode_run(JpegDecode* d) {
  jpeg_decompress_struct* c = &d->cinfo;
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(c);
  jpeg_mem_src(c, reinterpret_cast<const unsigned char*>(d->data.data()), static_cast<unsigned long>(d->data.size()));
  jpeg_read_header(c, TRUE);
  const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
  const bool gray = c->jpeg_color_space == JCS_GRAYSCALE;
  c->out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(c);
  const size_t w = c->output_width, h = c->output_height, comps = static_cast<size_t>(c->output_components);
  const size_t channels = cmyk ? 3 : comps;
  const size_t total = buffer_size(w, h, channels, 1);
  if (total == 0) {
    d->own_error = kTooLarge;
    return false;
  }
  Image& img = *d->out;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  img.channels = static_cast<int>(channels);
  img.depth = 8;
  img.pixels.resize(total);
  if (cmyk) d->row.resize(w * 4);
  const bool inverted = c->saw_Adobe_marker;
  while (c->output_scanline < c->output_height) {
    uint8_t* dst = img.pixels.data() + static_cast<size_t>(c->output_scanline) * w * channels;
    if (cmyk) {
      JSAMPROW rows[1] = {d->row.data()};
      if (jpeg_read_scanlines(c, rows, 1) != 1) break;
      cmyk_to_rgb(d->row.data(), dst, w, inverted);
    } else {
      JSAMPROW rows[16];
      JDIMENSION n = 0;
      for (; n < 16 && c->output_scanline + n < c->output_height; ++n) rows[n] = dst + n * w * channels;
      if (jpeg_read_scanlines(c, rows, n) == 0) break;
    }
  }
  jpeg_finish_decompress(c);
  return true;
}

std::string decode_jpeg(std::string_view data, Image& out) {
  JpegDecode d;
  std::memset(&d.cinfo, 0, sizeof d.cinfo);
  jpeg_error_init(d.err);
  d.cinfo.err = &d.err.pub;
  d.data = data;
  d.out = &out;
  bool ok = false;
  try {
    ok = jpeg_decode_run(&d);
  } catch (const std::bad_alloc&) {
    d.own_error = kTooLarge;
  }
  jpeg_destroy_decompress(&d.cinfo);
  if (ok) return {};
  return d.own_error ? d.own_error : d.err.message;
}

struct JpegEncode {
  jpeg_compress_struct cinfo;
  JpegError err;
  FdDest dest;
  const Image* img = nullptr;
  int quality = 75;
};

bool jpeg_encode_run(JpegEncode* e) {
  jpeg_compress_struct* c = &e->cinfo;
  if (setjmp(e->err.jump)) return false;
  jpeg_create_compress(c);
  fd_dest_attach(c, e->dest, e->dest.fd);
  c->image_width = e->img->width;
  c->image_height = e->img->height;
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, e->quality, TRUE);
  jpeg_start_compress(c, TRUE);
  const size_t row = e->img->row_bytes();
  while (c->next_scanline < c->image_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    for (; n < 16 && c->next_scanline + n < c->image_height; ++n)
      rows[n] = const_cast<uint8_t*>(e->img->pixels.data()) + (c->next_scanline + n) * row;
    jpeg_write_scanlines(c, rows, n);
  }
  jpeg_finish_compress(c);
  return true;
}

// ---------------------------------------------------------------- JPEG to JPEG

// Decoder and encoder side by side: each batch of decoded rows is handed to
// the encoder at once, so the image is never held whole.
struct JpegTranscode {
  jpeg_decompress_struct din;
  jpeg_compress_struct cout;
  JpegError err;  // shared: whichever fails jumps back here
  FdDest dest;
  std::string_view data;
  std::vector<uint8_t> rows;
  int quality = 75;
  const char* own_error = nullptr;
  bool not_jpeg = false;
};

bool jpeg_transcode_run(JpegTranscode* t) {
  jpeg_decompress_struct* d = &t->din;
  jpeg_compress_struct* c = &t->cout;
  if (setjmp(t->err.jump)) return false;
  jpeg_create_decompress(d);
  jpeg_create_compress(c);
  jpeg_mem_src(d, reinterpret_cast<const unsigned char*>(t->data.data()), static_cast<unsigned long>(t->data.size()));
  jpeg_read_header(d, TRUE);
  if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK) {
    t->not_jpeg = true;  // left to the general path
    return false;
  }
  d->out_color_space = JCS_RGB;
  jpeg_start_decompress(d);
  const size_t w = d->output_width;
  const JDIMENSION batch = static_cast<JDIMENSION>(d->rec_outbuf_height > 0 ? d->rec_outbuf_height : 1);
  if (buffer_size(w, batch, 3, 1) == 0) {
    t->own_error = kTooLarge;
    return false;
  }
  t->rows.resize(w * 3 * batch);
  fd_dest_attach(c, t->dest, t->dest.fd);
  c->image_width = d->output_width;
  c->image_height = d->output_height;
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, t->quality, TRUE);
  jpeg_start_compress(c, TRUE);
  JSAMPROW ptrs[16];
  while (d->output_scanline < d->output_height) {
    JDIMENSION want = std::min<JDIMENSION>(std::min<JDIMENSION>(batch, 16), d->output_height - d->output_scanline);
    for (JDIMENSION i = 0; i < want; ++i) ptrs[i] = t->rows.data() + i * w * 3;
    JDIMENSION got = jpeg_read_scanlines(d, ptrs, want);
    if (got == 0) ERREXIT(d, JERR_INPUT_EMPTY);
    jpeg_write_scanlines(c, ptrs, got);
  }
  jpeg_finish_compress(c);
  jpeg_finish_decompress(d);
  return true;
}

// ---------------------------------------------------------------- PNG

struct PngRead {
  std::string_view data;
  size_t pos = 0;
  Image* out = nullptr;
  std::vector<png_bytep> rows;
  std::string message;
  const char* own_error = nullptr;
};

void png_on_error(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<std::string*>(png_get_error_ptr(png));
  if (ctx) *ctx = msg ? msg : "PNG error";
  png_longjmp(png, 1);
}
void png_on_warning(png_structp, png_const_charp) {}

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
  png_set_expand(png);  // palette to RGB, low-bit gray to 8 bits, tRNS to alpha
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  const size_t rowbytes = png_get_rowbytes(png, info);
  if (depth != 8 && depth != 16) png_error(png, "Unsupported PNG bit depth");
  const size_t total = buffer_size(w, h, static_cast<uint64_t>(channels), static_cast<uint64_t>(depth / 8));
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
  for (uint32_t y = 0; y < h; ++y) r->rows[y] = img.pixels.data() + static_cast<size_t>(y) * rowbytes;
  png_read_image(png, r->rows.data());
  png_read_end(png, nullptr);
  return true;
}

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
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (ok) return {};
  if (r.own_error) return r.own_error;
  return r.message.empty() ? "Cannot decode the PNG image" : r.message;
}

struct PngWrite {
  int fd = -1;
  int write_error = 0;
  std::vector<uint8_t> buf;
  const Image* img = nullptr;
  std::vector<png_bytep> rows;
  std::string message;
};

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
void png_flush_fd(png_structp) {}

bool png_encode_run(PngWrite* w, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, w, png_write_fd, png_flush_fd);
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

// ---------------------------------------------------------------- GIF

struct GifMem {
  std::string_view data;
  size_t pos = 0;
};

int gif_read_mem(GifFileType* gif, GifByteType* out, int len) {
  auto* m = static_cast<GifMem*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), m->data.size() - m->pos);
  std::memcpy(out, m->data.data() + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

std::string gif_error(int code) {
  const char* s = GifErrorString(code);
  return s ? s : "Cannot decode the GIF image";
}

// The first frame on a canvas of the logical screen, transparent elsewhere.
std::string decode_gif(std::string_view data, Image& out) {
  GifMem mem{data, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&mem, gif_read_mem, &err);
  if (!gif) return gif_error(err);
  std::string result;
  if (DGifSlurp(gif) != GIF_OK) {
    result = gif_error(gif->Error);
  } else if (gif->ImageCount < 1) {
    result = "The GIF file holds no image";
  } else {
    const SavedImage& frame = gif->SavedImages[0];
    const GifImageDesc& desc = frame.ImageDesc;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    int transparent = NO_TRANSPARENT_COLOR;
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    uint32_t cw = gif->SWidth > 0 ? static_cast<uint32_t>(gif->SWidth) : static_cast<uint32_t>(desc.Width);
    uint32_t ch = gif->SHeight > 0 ? static_cast<uint32_t>(gif->SHeight) : static_cast<uint32_t>(desc.Height);
    size_t total = buffer_size(cw, ch, 4, 1);
    if (!map) {
      result = "The GIF file has no colour table";
    } else if (total == 0 || desc.Width < 0 || desc.Height < 0 || !frame.RasterBits) {
      result = kTooLarge;
    } else {
      try {
        out.width = cw;
        out.height = ch;
        out.channels = 4;
        out.depth = 8;
        out.pixels.assign(total, 0);
        for (int y = 0; y < desc.Height; ++y) {
          int64_t cy = static_cast<int64_t>(desc.Top) + y;
          if (cy < 0 || cy >= ch) continue;
          for (int x = 0; x < desc.Width; ++x) {
            int64_t cx = static_cast<int64_t>(desc.Left) + x;
            if (cx < 0 || cx >= cw) continue;
            int idx = frame.RasterBits[static_cast<size_t>(y) * static_cast<size_t>(desc.Width) + static_cast<size_t>(x)];
            if (idx == transparent || idx >= map->ColorCount) continue;
            uint8_t* p = out.pixels.data() + (static_cast<size_t>(cy) * cw + static_cast<size_t>(cx)) * 4;
            p[0] = map->Colors[idx].Red;
            p[1] = map->Colors[idx].Green;
            p[2] = map->Colors[idx].Blue;
            p[3] = 255;
          }
        }
      } catch (const std::bad_alloc&) {
        result = kTooLarge;
      }
    }
  }
  DGifCloseFile(gif, &err);
  return result;
}

// ---------------------------------------------------------------- WebP

const char* webp_status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return kTooLarge;
    case VP8_STATUS_INVALID_PARAM: return "Invalid WebP parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "Invalid WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "Unsupported WebP feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "Truncated WebP data";
    default: return "Cannot decode the WebP image";
  }
}

std::string decode_webp(std::string_view data, Image& out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  WebPBitstreamFeatures f;
  VP8StatusCode st = WebPGetFeatures(bytes, data.size(), &f);
  if (st != VP8_STATUS_OK) return webp_status_text(st);
  if (f.has_animation) {
    WebPAnimDecoderOptions opts;
    if (!WebPAnimDecoderOptionsInit(&opts)) return "Cannot start the WebP decoder";
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    WebPData wd{bytes, data.size()};
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&wd, &opts);
    if (!dec) return "Invalid WebP data";
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int ts = 0;
    std::string result;
    size_t total = 0;
    if (!WebPAnimDecoderGetInfo(dec, &info) || !WebPAnimDecoderGetNext(dec, &frame, &ts) || !frame) {
      result = "Invalid WebP data";
    } else if ((total = buffer_size(info.canvas_width, info.canvas_height, 4, 1)) == 0) {
      result = kTooLarge;
    } else {
      out.width = info.canvas_width;
      out.height = info.canvas_height;
      out.channels = 4;
      out.depth = 8;
      out.pixels.assign(frame, frame + total);
    }
    WebPAnimDecoderDelete(dec);
    return result;
  }
  const int channels = f.has_alpha ? 4 : 3;
  size_t total = buffer_size(static_cast<uint64_t>(f.width), static_cast<uint64_t>(f.height),
                             static_cast<uint64_t>(channels), 1);
  if (total == 0 || f.width <= 0 || f.height <= 0) return kTooLarge;
  out.width = static_cast<uint32_t>(f.width);
  out.height = static_cast<uint32_t>(f.height);
  out.channels = channels;
  out.depth = 8;
  out.pixels.resize(total);
  const int stride = f.width * channels;
  uint8_t* r = f.has_alpha ? WebPDecodeRGBAInto(bytes, data.size(), out.pixels.data(), total, stride)
                           : WebPDecodeRGBInto(bytes, data.size(), out.pixels.data(), total, stride);
  if (!r) {
    out = Image{};
    return "Invalid WebP data";
  }
  return {};
}

const char* webp_encode_error(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return kTooLarge;
    case VP8_ENC_ERROR_BAD_DIMENSION: return "The image is too large for WebP (at most 16383 pixels a side)";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "The WebP file would be too large";
    default: return "Cannot encode the WebP image";
  }
}

// 16-bit sample (big-endian) scaled to 8 bits, rounded.
inline uint8_t to8(const uint8_t* p) {
  unsigned v = (static_cast<unsigned>(p[0]) << 8) | p[1];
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

std::string encode_jpeg(const Image& rgb8, int quality, int fd) {
  if (rgb8.channels != 3 || rgb8.depth != 8) return "JPEG needs 8-bit RGB";
  JpegEncode e;
  std::memset(&e.cinfo, 0, sizeof e.cinfo);
  jpeg_error_init(e.err);
  e.cinfo.err = &e.err.pub;
  e.dest.fd = fd;
  e.img = &rgb8;
  e.quality = quality;
  bool ok = jpeg_encode_run(&e);
  jpeg_destroy_compress(&e.cinfo);
  if (ok) return {};
  if (e.dest.write_error) return os_error_text(e.dest.write_error);
  return e.err.message;
}

std::string transcode_jpeg(std::string_view data, int quality, int fd, bool& not_jpeg) {
  not_jpeg = !is_jpeg(data);
  if (not_jpeg) return {};
  auto t = std::make_unique<JpegTranscode>();
  jpeg_error_init(t->err);
  t->din.err = &t->err.pub;
  t->cout.err = &t->err.pub;
  t->dest.fd = fd;
  t->data = data;
  t->quality = quality;
  bool ok = false;
  try {
    ok = jpeg_transcode_run(t.get());
  } catch (const std::bad_alloc&) {
    t->own_error = kTooLarge;
  }
  jpeg_destroy_compress(&t->cout);
  jpeg_destroy_decompress(&t->din);
  if (ok) return {};
  if (t->not_jpeg) {
    not_jpeg = true;
    return {};
  }
  if (t->own_error) return t->own_error;
  if (t->dest.write_error) return os_error_text(t->dest.write_error);
  return t->err.message;
}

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
  if (ok && !w.buf.empty()) {
    if (int e = write_all(fd, w.buf.data(), w.buf.size())) return os_error_text(e);
  }
  if (ok) return {};
  if (w.write_error) return os_error_text(w.write_error);
  return w.message.empty() ? "Cannot encode the PNG image" : w.message;
}

std::string encode_webp_lossless(const Image& src, int fd) {
  Image img = to_rgb_or_rgba8(src);
  WebPConfig config;
  if (!WebPConfigInit(&config)) return "Cannot start the WebP encoder";
  config.lossless = 1;
  config.quality = 75;
  config.method = 4;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return "Cannot start the WebP encoder";
  pic.use_argb = 1;
  pic.width = static_cast<int>(img.width);
  pic.height = static_cast<int>(img.height);
  if (img.width > 16383 || img.height > 16383)
    return webp_encode_error(VP8_ENC_ERROR_BAD_DIMENSION);
  const int stride = static_cast<int>(img.width) * img.channels;
  int imported = img.channels == 4 ? WebPPictureImportRGBA(&pic, img.pixels.data(), stride)
                                   : WebPPictureImportRGB(&pic, img.pixels.data(), stride);
  if (!imported) {
    WebPPictureFree(&pic);
    return kTooLarge;
  }
  WebPMemoryWriter mw;
  WebPMemoryWriterInit(&mw);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &mw;
  int ok = WebPEncode(&config, &pic);
  WebPEncodingError code = pic.error_code;
  WebPPictureFree(&pic);
  std::string result;
  if (!ok) result = webp_encode_error(code);
  else if (int e = write_all(fd, mw.mem, mw.size)) result = os_error_text(e);
  WebPMemoryWriterClear(&mw);
  return result;
}

}  // namespace qv
