#pragma once
// Small image files for the compressor tests, written with the same libraries
// the program decodes with.

#include <cstdint>
#include <string>
#include <vector>

#include "core/compress/image.h"

namespace qv::test {

// A smooth pattern with a little noise; `channels` 1 to 4, `depth` 8 or 16.
Image pattern_image(uint32_t w, uint32_t h, int channels, int depth = 8, unsigned seed = 1, int noise = 8);

// PNG through libpng at a zlib level (0: stored, the largest possible file).
void write_png_file(const std::string& path, const Image& img, int level);
// A palette PNG with one fully transparent entry.
void write_palette_png(const std::string& path);
// A two-frame GIF: a 6x4 canvas, the first frame 3x2 at (2,1) with colour 1
// transparent; the second frame covers everything.
void write_gif_file(const std::string& path);
void write_jpeg_file(const std::string& path, const Image& rgb8, int quality);
void write_webp_file(const std::string& path, const Image& img);

std::string file_bytes(const std::string& path);

}  // namespace qv::test
