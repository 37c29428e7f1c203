#include "core/compress/image_codecs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <gif_lib.h>

namespace qv::image_codec {

namespace {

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

// Reads the image data of the frame whose descriptor was just read: into
// `raster` (Width x Height, rows in display order) or, when it is null, row by
// row into a scratch line that is thrown away.
bool gif_read_frame(GifFileType* gif, GifPixelType* raster, std::vector<GifPixelType>& scratch) {
  const int w = gif->Image.Width, h = gif->Image.Height;
  auto row = [&](int y) { return raster ? raster + static_cast<size_t>(y) * static_cast<size_t>(w) : scratch.data(); };
  if (!raster) scratch.resize(static_cast<size_t>(w));
  if (gif->Image.Interlace) {
    static const int offset[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = offset[pass]; y < h; y += step[pass])
        if (DGifGetLine(gif, row(y), w) == GIF_ERROR) return false;
    return true;
  }
  for (int y = 0; y < h; ++y)
    if (DGifGetLine(gif, row(y), w) == GIF_ERROR) return false;
  return true;
}

}  // namespace

// The first frame on a canvas of the logical screen, transparent elsewhere.
// The records are read one by one, so that the screen's and every frame's
// dimensions are checked before anything is allocated for them; the frames
// after the first are read to the end as well, so that damage anywhere in
// the file is reported.
std::string decode_gif(std::string_view data, Image& out) {
  GifMem mem{data, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&mem, gif_read_mem, &err);
  if (!gif) return gif_error(err);
  std::string result;
  std::vector<GifPixelType> raster, scratch;
  GifImageDesc first{};
  const ColorMapObject* first_map = nullptr;
  int frames = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  bool have_gcb = false;
  if (gif->SWidth > 0 && gif->SHeight > 0 &&
      !within_pixel_budget(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight)))
    result = kTooLarge;
  for (GifRecordType type = UNDEFINED_RECORD_TYPE; result.empty() && type != TERMINATE_RECORD_TYPE;) {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      result = gif_error(gif->Error);
      break;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) {
        result = gif_error(gif->Error);
        break;
      }
      const int w = gif->Image.Width, h = gif->Image.Height;
      if (w <= 0 || h <= 0) {
        result = "Cannot decode the GIF image";
        break;
      }
      if (!within_pixel_budget(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) {
        result = kTooLarge;
        break;
      }
      const bool keep = frames++ == 0;
      if (keep) {
        first = gif->Image;
        first_map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        // The frame's own colour table lives in its saved copy, which stays
        // until the file is closed.
        if (gif->Image.ColorMap && gif->ImageCount > 0) first_map = gif->SavedImages[gif->ImageCount - 1].ImageDesc.ColorMap;
        try {
          raster.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        } catch (const std::bad_alloc&) {
          result = kTooLarge;
          break;
        }
      }
      if (!gif_read_frame(gif, keep ? raster.data() : nullptr, scratch)) result = gif_error(gif->Error);
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
        result = gif_error(gif->Error);
        break;
      }
      // The graphics control of the first frame comes before it.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && frames == 0 && !have_gcb) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
          transparent = gcb.TransparentColor;
          have_gcb = true;
        }
      }
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          result = gif_error(gif->Error);
          break;
        }
      }
    }
  }
  if (result.empty() && frames < 1) result = "The GIF file holds no image";
  if (result.empty()) {
    const GifImageDesc& desc = first;
    const ColorMapObject* map = first_map;
    uint32_t cw = gif->SWidth > 0 ? static_cast<uint32_t>(gif->SWidth) : static_cast<uint32_t>(desc.Width);
    uint32_t ch = gif->SHeight > 0 ? static_cast<uint32_t>(gif->SHeight) : static_cast<uint32_t>(desc.Height);
    size_t total = within_pixel_budget(cw, ch) ? buffer_size(cw, ch, 4, 1) : 0;
    if (!map) {
      result = "The GIF file has no colour table";
    } else if (total == 0) {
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
            int idx = raster[static_cast<size_t>(y) * static_cast<size_t>(desc.Width) + static_cast<size_t>(x)];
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

}  // namespace qv::image_codec
