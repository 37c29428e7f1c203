/*
 * Decodes WebP bytes into an 8-bit RGB or RGBA Image, and for an animation the first composed
 * canvas as RGBA. It also encodes an Image losslessly and writes it to a file descriptor through
 * libwebp. Two lookup functions turn decoder status codes and encoder error codes into message
 * texts, and an empty answer means success.
 */
#include "core/compress/image_codecs.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "core/base/util.h"

namespace qv {

namespace image_codec {

namespace {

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

}  // namespace

std::string decode_webp(std::string_view data, Image& out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  WebPBitstreamFeatures f;
  VP8StatusCode st = WebPGetFeatures(bytes, data.size(), &f);
  if (st != VP8_STATUS_OK) return webp_status_text(st);
  // For an animation these are the canvas's dimensions.
  if (f.width <= 0 || f.height <= 0 || !within_pixel_budget(static_cast<uint64_t>(f.width), static_cast<uint64_t>(f.height)))
    return kTooLarge;
  // The animation decoder composes each frame onto the canvas; only the result of the first
  // GetNext is copied. frame belongs to the decoder, so it is copied before WebPAnimDecoderDelete.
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
      // Copies canvas_width*canvas_height*4 bytes, the RGBA canvas.
      out.pixels.assign(frame, frame + total);
    }
    WebPAnimDecoderDelete(dec);
    return result;
  }
  // Images with alpha decode to RGBA and those without to RGB.
  const int channels = f.has_alpha ? 4 : 3;
  size_t total = buffer_size(static_cast<uint64_t>(f.width), static_cast<uint64_t>(f.height),
                             static_cast<uint64_t>(channels), 1);
  if (total == 0 || f.width <= 0 || f.height <= 0) return kTooLarge;
  out.width = static_cast<uint32_t>(f.width);
  out.height = static_cast<uint32_t>(f.height);
  out.channels = channels;
  out.depth = 8;
  out.pixels.resize(total);
  // Rows are packed tightly: a width of 100 with alpha gives a stride of 400.
  const int stride = f.width * channels;
  uint8_t* r = f.has_alpha ? WebPDecodeRGBAInto(bytes, data.size(), out.pixels.data(), total, stride)
                           : WebPDecodeRGBInto(bytes, data.size(), out.pixels.data(), total, stride);
  // out is reset so a failed decode leaves no partly filled image.
  if (!r) {
    out = Image{};
    return "Invalid WebP data";
  }
  return {};
}

namespace {

const char* webp_encode_error(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return kTooLarge;
    case VP8_ENC_ERROR_BAD_DIMENSION: return "The image is too large for WebP (at most 16383 pixels a side)";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "The WebP file would be too large";
    default: return "Cannot encode the WebP image";
  }
}

}  // namespace

}  // namespace image_codec

using namespace image_codec;

// The source is first converted to 8-bit RGB or RGBA. In lossless mode, libwebp treats quality and
// method as compression effort rather than loss.
std::string encode_webp_lossless(const Image& src, int fd) {
  Image img = to_rgb_or_rgba8(src);
  WebPConfig config;
  if (!WebPConfigInit(&config)) return "Cannot start the WebP encoder";
  config.lossless = 1;
  config.quality = 75;
  config.method = 4;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return "Cannot start the WebP encoder";
  // libwebp works on ARGB pictures in lossless mode.
  pic.use_argb = 1;
  pic.width = static_cast<int>(img.width);
  pic.height = static_cast<int>(img.height);
  // Checked before import, so nothing has been allocated for the picture yet.
  if (img.width > 16383 || img.height > 16383)
    return webp_encode_error(VP8_ENC_ERROR_BAD_DIMENSION);
  const int stride = static_cast<int>(img.width) * img.channels;
  int imported = img.channels == 4 ? WebPPictureImportRGBA(&pic, img.pixels.data(), stride)
                                   : WebPPictureImportRGB(&pic, img.pixels.data(), stride);
  if (!imported) {
    WebPPictureFree(&pic);
    return kTooLarge;
  }
  // The encoded file is collected in memory and written with one write_all; the writer is cleared
  // on every path after it was set up.
  WebPMemoryWriter mw;
  WebPMemoryWriterInit(&mw);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &mw;
  int ok = WebPEncode(&config, &pic);
  // The error code is read before WebPPictureFree.
  WebPEncodingError code = pic.error_code;
  WebPPictureFree(&pic);
  std::string result;
  if (!ok) result = webp_encode_error(code);
  else if (int e = write_all(fd, mw.mem, mw.size)) result = os_error_text(e);
  WebPMemoryWriterClear(&mw);
  return result;
}

}  // namespace qv
