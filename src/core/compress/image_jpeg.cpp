/*
 * Decodes JPEG bytes held in memory into an 8-bit Image, encodes an 8-bit RGB Image to a file
 * descriptor, and transcodes a JPEG by feeding decoded rows straight into the encoder. Each public
 * entry point fills a context struct and points the library at a JpegError, so libjpeg's fatal
 * errors jump back into the matching *_run function. The entry point then destroys the library
 * objects itself, whatever the outcome. It reports its own error text first, then a write error
 * where one was recorded, and otherwise the library's formatted message. Output goes through
 * FdDest, which gathers 64 KiB at a time and hands it to write_all.
 */
#include "core/compress/image_codecs.h"

// The C decoders report fatal errors by jumping back to a setjmp point. Every
// function below that calls setjmp keeps its state in a context struct owned
// by its caller, so the jump skips no C++ object and every value read after
// it lives in memory.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <algorithm>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "core/base/util.h"

namespace qv {

namespace image_codec {

namespace {

// pub must stay the first member: jpeg_on_error gets only the library's err pointer and casts it
// back to the whole JpegError. message keeps the formatted text for the caller after the jump.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Installed as error_exit, so it runs on every fatal library error. It formats the error into
// message and jumps to the setjmp in the running *_run function, which then returns false; the
// caller still has to destroy the library object.
void jpeg_on_error(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}
void jpeg_on_message(j_common_ptr) {}  // warnings are not printed

// Starts from the library's standard handlers and replaces only exit and output. message starts as
// an empty C string until the library writes one.
void jpeg_error_init(JpegError& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = jpeg_on_error;
  e.pub.output_message = jpeg_on_message;
  e.message[0] = 0;
}

// Writes the compressed stream to a descriptor through a buffer.
struct FdDest {
  // pub is first so c->dest can be cast back to FdDest. write_error keeps the write_all error
  // number, so callers can report the OS error rather than the library's generic write message.
  jpeg_destination_mgr pub;
  int fd = -1;
  int write_error = 0;
  JOCTET buf[1 << 16];
};

// Called by jpeg_start_compress, which hands the whole 64 KiB buffer to the library.
void fd_dest_init(j_compress_ptr c) {
  auto* d = reinterpret_cast<FdDest*>(c->dest);
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
}
// Called when the buffer is full. Under the libjpeg contract the whole buffer is written at that
// point, whatever free_in_buffer says. A failed write records the error, and ERREXIT leaves
// through jpeg_on_error. Returning TRUE tells the library that the buffer is empty again.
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
// Called by jpeg_finish_compress and writes only the used part of the buffer: with 1000 bytes
// still free, 65536 - 1000 = 64536 bytes go out.
void fd_dest_term(j_compress_ptr c) {
  auto* d = reinterpret_cast<FdDest*>(c->dest);
  size_t n = sizeof d->buf - d->pub.free_in_buffer;
  if (int e = write_all(d->fd, d->buf, n)) {
    d->write_error = e;
    ERREXIT(c, JERR_FILE_WRITE);
  }
}

// c->dest points into d, so d must outlive every use of c.
void fd_dest_attach(j_compress_ptr c, FdDest& d, int fd) {
  d.fd = fd;
  d.pub.init_destination = fd_dest_init;
  d.pub.empty_output_buffer = fd_dest_empty;
  d.pub.term_destination = fd_dest_term;
  c->dest = &d.pub;
}

}  // namespace

// Checks the first three bytes against the JPEG signature; input shorter than three bytes, empty
// input included, is not JPEG.
bool is_jpeg(std::string_view d) { return d.size() >= 3 && d.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3); }

namespace {

// Owned by decode_jpeg. row is used only for CMYK sources. own_error, a static text, takes
// precedence over err.message.
struct JpegDecode {
  jpeg_decompress_struct cinfo;
  JpegError err;
  std::string_view data;
  Image* out = nullptr;
  std::vector<uint8_t> row;  // one CMYK row
  const char* own_error = nullptr;
};

// Writes 3 RGB bytes for each 4 CMYK bytes. Plain CMYK is flipped first, so both forms reach R =
// C*K/255 on inverted values. For example, inverted C=255 and K=128 give R = 255*128/255 = 128;
// plain C=0 and K=127 flip to 255 and 128 and give the same result.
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


// The order matters. The header is read first and its size checked before this code allocates
// anything. Then the output colour space is chosen, because jpeg_start_decompress fixes
// output_width, output_height and output_components from it.
bool jpeg_decode_run(JpegDecode* d) {
  jpeg_decompress_struct* c = &d->cinfo;
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(c);
  jpeg_mem_src(c, reinterpret_cast<const unsigned char*>(d->data.data()), static_cast<unsigned long>(d->data.size()));
  jpeg_read_header(c, TRUE);
  // Uses the header's image dimensions, before any allocation is made for the pixels.
  if (!within_pixel_budget(c->image_width, c->image_height)) {
    d->own_error = kTooLarge;
    return false;
  }
  // YCCK is requested as CMYK, so libjpeg undoes the YCC part and cmyk_to_rgb does the rest.
  // Grayscale stays at one channel, and every other colour space is requested as RGB.
  const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
  const bool gray = c->jpeg_color_space == JCS_GRAYSCALE;
  c->out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(c);
  const size_t w = c->output_width, h = c->output_height, comps = static_cast<size_t>(c->output_components);
  // CMYK output arrives with 4 components per pixel but is stored with 3.
  const size_t channels = cmyk ? 3 : comps;
  const size_t total = buffer_size(w, h, channels, 1);
  // A zero size from buffer_size is reported as too large.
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
  // An Adobe marker marks the CMYK data as stored inverted.
  const bool inverted = c->saw_Adobe_marker;
  // CMYK is read one row at a time into the scratch row and converted into the image. Other data
  // is read up to 16 rows at a time straight into the image, at positions taken from
  // output_scanline. A read that returns no rows ends the loop.
  while (c->output_scanline < c->output_height) {
    uint8_t* dst = img.pixels.data() + static_cast<size_t>(c->output_scanline) * w * channels;
    if (cmyk) {
      JSAMPROW rows[1] = {d->row.data()};
      if (jpeg_read_scanlines(c, rows, 1) != 1) break;
      cmyk_to_rgb(d->row.data(), dst, w, inverted);
    } else {
      JSAMPROW rows[16];
      JDIMENSION n = 0;
      // For a height of 40, the batches are 16, 16 and 8 rows.
      for (; n < 16 && c->output_scanline + n < c->output_height; ++n) rows[n] = dst + n * w * channels;
      if (jpeg_read_scanlines(c, rows, n) == 0) break;
    }
  }
  jpeg_finish_decompress(c);
  return true;
}

}  // namespace

// Zeroing cinfo before the run lets jpeg_destroy_decompress below run on every path.
std::string decode_jpeg(std::string_view data, Image& out) {
  JpegDecode d;
  std::memset(&d.cinfo, 0, sizeof d.cinfo);
  jpeg_error_init(d.err);
  d.cinfo.err = &d.err.pub;
  d.data = data;
  d.out = &out;
  bool ok = false;
  // Allocation failures in the vectors resized inside the run come back as bad_alloc and are
  // reported as kTooLarge.
  try {
    ok = jpeg_decode_run(&d);
  } catch (const std::bad_alloc&) {
    d.own_error = kTooLarge;
  }
  jpeg_destroy_decompress(&d.cinfo);
  if (ok) return {};
  // No write error exists here, so the choice is between this code's own text and the library's.
  return d.own_error ? d.own_error : d.err.message;
}

namespace {

// quality is replaced by the caller's value.
struct JpegEncode {
  jpeg_compress_struct cinfo;
  JpegError err;
  FdDest dest;
  const Image* img = nullptr;
  int quality = 75;
};

// Assumes 8-bit pixels with 3 channels, which encode_jpeg checks first. Rows are handed over up to
// 16 at a time, with row_bytes as the stride. The const_cast is there because JSAMPROW is a
// non-const pointer type.
bool jpeg_encode_run(JpegEncode* e) {
  jpeg_compress_struct* c = &e->cinfo;
  if (setjmp(e->err.jump)) return false;
  jpeg_create_compress(c);
  // The descriptor was stored in dest by encode_jpeg; this call installs the callbacks and links
  // dest to the compressor.
  fd_dest_attach(c, e->dest, e->dest.fd);
  c->image_width = e->img->width;
  c->image_height = e->img->height;
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  // TRUE limits the quantisation tables to baseline values.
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
  // din and cout share one JpegError, so a failure in either one jumps to the same setjmp. rows
  // holds a single batch of decoded RGB rows and is reused for each batch.
  jpeg_decompress_struct din;
  jpeg_compress_struct cout;
  JpegError err;  // shared: whichever fails jumps back here
  FdDest dest;
  std::string_view data;
  std::vector<uint8_t> rows;
  int quality = 75;
  const char* own_error = nullptr;
  // Set for CMYK and YCCK input, which the caller then handles by another path.
  bool not_jpeg = false;
};

// Both library objects are created before any check, so transcode_jpeg can destroy both on every
// outcome.
bool jpeg_transcode_run(JpegTranscode* t) {
  jpeg_decompress_struct* d = &t->din;
  jpeg_compress_struct* c = &t->cout;
  if (setjmp(t->err.jump)) return false;
  jpeg_create_decompress(d);
  jpeg_create_compress(c);
  jpeg_mem_src(d, reinterpret_cast<const unsigned char*>(t->data.data()), static_cast<unsigned long>(t->data.size()));
  jpeg_read_header(d, TRUE);
  if (!within_pixel_budget(d->image_width, d->image_height)) {
    t->own_error = kTooLarge;
    return false;
  }
  if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK) {
    t->not_jpeg = true;  // left to the general path
    return false;
  }
  d->out_color_space = JCS_RGB;
  jpeg_start_decompress(d);
  const size_t w = d->output_width;
  // rec_outbuf_height is the library's preferred number of rows per read; the loop also caps each
  // read at 16 because ptrs has 16 slots. With a value of 2 and 5 rows, the reads are 2, 2 and 1
  // rows.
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
    // A read that returns no rows while rows remain becomes a library error, so it jumps out
    // instead of looping forever.
    if (got == 0) ERREXIT(d, JERR_INPUT_EMPTY);
    // Only the rows actually decoded are passed to the encoder.
    jpeg_write_scanlines(c, ptrs, got);
  }
  // Finishing the compressor writes the rest of the buffer through fd_dest_term.
  jpeg_finish_compress(c);
  jpeg_finish_decompress(d);
  return true;
}

}  // namespace

}  // namespace image_codec

using namespace image_codec;

// The layout check comes first because the run function hard-codes 3 components. A failed write
// also raises the library's JERR_FILE_WRITE, so the OS error is checked before the library's
// message.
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

// An empty answer with not_jpeg set means this path did nothing: either the data lacks the JPEG
// signature or it is CMYK or YCCK. The caller has to check the flag before treating an empty
// answer as success.
std::string transcode_jpeg(std::string_view data, int quality, int fd, bool& not_jpeg) {
  not_jpeg = !is_jpeg(data);
  if (not_jpeg) return {};
  // make_unique value-initialises, so the library structs start zeroed, as the memsets do in the
  // other entry points. The struct holds the 64 KiB output buffer.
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

}  // namespace qv
