// Media kinds, names, targets and the image facility.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "core/compress/compressor.h"
#include "core/compress/image.h"
#include "core/compress/media.h"
#include "fixtures.h"
#include "support/temp_home.h"

using namespace qv;
using qv::test::scratch;

// The kind comes from the last extension, ignoring case. A name that is only an extension, an
// empty extension, or an unknown last extension (x.tar.gz) gives "other". A trailing slash is
// ignored.
TEST(MediaKind, ByExtension) {
  struct Case {
    const char* path;
    const char* kind;
  } cases[] = {
      {"B.JPG", "photo"},          {"/x/clip.MOV", "video"},  {"/x/.jpg", "other"},
      {"README", "other"},         {"x.tar.gz", "other"},     {"a.", "other"},
      {"/p/shot.heif", "photo"},   {"/p/a.tiff", "photo"},    {"/p/a.webm", "video"},
      {"/p/a.jpg/", "photo"},      {"/p/..", "other"},        {"/", "other"},
      {"", "other"},               {"/p/film.m4v", "video"},  {"/p/pic.BmP", "photo"},
  };
  for (const auto& c : cases) EXPECT_STREQ(media_kind_text(media_kind(c.path)), c.kind) << c.path;
}

// stem_of drops only the last extension and keeps dot-leading names whole. parent_path collapses
// repeated slashes, gives "" for a bare name, and gives nullopt for the root or an empty path.
TEST(MediaNames, StemsAndParents) {
  EXPECT_EQ(stem_of("holiday.png"), "holiday");
  EXPECT_EQ(stem_of("x.tar.gz"), "x.tar");
  EXPECT_EQ(stem_of(".jpg"), ".jpg");
  EXPECT_EQ(stem_of("README"), "README");
  EXPECT_EQ(last_component("/a/b/"), "b");
  EXPECT_EQ(last_component("/a/b/.."), std::nullopt);
  EXPECT_EQ(last_component("/"), std::nullopt);
  EXPECT_EQ(parent_path("/a/b/holiday.png"), "/a/b");
  EXPECT_EQ(parent_path("/holiday.png"), "/");
  EXPECT_EQ(parent_path("holiday.png"), "");
  EXPECT_EQ(parent_path("/a//b//"), "/a");
  EXPECT_EQ(parent_path("/"), std::nullopt);
  EXPECT_EQ(parent_path(""), std::nullopt);
}

TEST(MediaNames, PhotoTargets) {
  struct Case {
    const char* source;
    const char* format;
    const char* target;
  } cases[] = {
      {"a.png", "same", "png"},    {"a.webp", "same", "webp"}, {"a.HEIC", "same", "heic"},
      {"a.heif", "x", "heic"},     {"a.jpeg", "same", "jpg"},  {"a.gif", "same", "jpg"},
      {"a.tiff", "same", "jpg"},   {"a.bmp", "same", "jpg"},   {"a.png", "JPEG", "jpg"},
      {"a.jpg", "png", "png"},     {"a.jpg", "WebP", "webp"},  {"a.png", "heic", "heic"},
      {"a.png", "heif", "png"},    {"noext", "same", "jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(photo_target(c.source, c.format), c.target) << c.source << " " << c.format;
}

// A regular file already named Compressed blocks the folder, which yields the EEXIST text. The
// root has no parent.
TEST(MediaNames, OutputFolder) {
  std::string src = scratch() + "/pics/a.png";
  qv::test::write_text(src, "x");
  auto beside = compress_output_dir(src, false);
  EXPECT_TRUE(beside.ok);
  EXPECT_EQ(beside.folder, scratch() + "/pics");
  auto inside = compress_output_dir(src, true);
  ASSERT_TRUE(inside.ok) << inside.error;
  EXPECT_EQ(inside.folder, scratch() + "/pics/Compressed");
  EXPECT_TRUE(compress_output_dir(src, true).ok);  // an existing folder is fine
  auto deep = compress_output_dir(scratch() + "/new/deeper/a.png", true);
  EXPECT_TRUE(deep.ok) << deep.error;  // created with the missing folders above it
  qv::test::write_text(scratch() + "/blocked/Compressed", "a file");
  auto blocked = compress_output_dir(scratch() + "/blocked/a.png", true);
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.error, "File exists (os error 17)");
  EXPECT_EQ(compress_output_dir("/", false).error, "No parent directory");
}

// The message is the last line that is not blank, with its CR stripped and inner spaces kept.
// Lines made only of whitespace, including U+3000, count as blank. Invalid bytes become U+FFFD.
TEST(Ffmpeg, FailureMessages) {
  EXPECT_EQ(ffmpeg_failure_message("frame=1\nclip.mov: Invalid data found when processing input\n\n"),
            "clip.mov: Invalid data found when processing input");
  EXPECT_EQ(ffmpeg_failure_message("first\r\n  last with blanks  \r\n \t\r\n"), "  last with blanks  ");
  EXPECT_EQ(ffmpeg_failure_message(""), "ffmpeg failed");
  EXPECT_EQ(ffmpeg_failure_message("\n  \n\u3000\n"), "ffmpeg failed");
  EXPECT_EQ(ffmpeg_failure_message("bad \xff byte"), "bad \uFFFD byte");
}

TEST(Quality, Table) {
  EXPECT_STREQ(quality_for("best").crf, "20");
  EXPECT_STREQ(quality_for("balanced").sips_jpeg, "70");
  EXPECT_EQ(quality_for("Balanced").jpeg, 55);  // case-sensitive: the default branch
}

namespace {

// Any kind other than png or webp is encoded as JPEG at the given quality. Each call overwrites
// scratch()/enc.<what> and returns the bytes written.
std::string encoded(const Image& img, const char* what, int quality = 70) {
  std::string path = scratch() + "/enc." + what;
  qv::test::make_dirs(scratch());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string err = std::string(what) == "png" ? encode_png(img, fd)
                    : std::string(what) == "webp" ? encode_webp_lossless(img, fd)
                                                  : encode_jpeg(img, quality, fd);
  ::close(fd);
  EXPECT_EQ(err, "");
  return qv::test::file_bytes(path);
}

Image decoded(const std::string& data) {
  Image img;
  EXPECT_EQ(decode_image(data, img), "");
  return img;
}

}  // namespace

// The SCOPED_TRACE label encodes the case, e.g. 416 is four channels at 16 bits. Every combination
// must survive PNG bit for bit.
TEST(ImageFacility, LosslessRoundTrips) {
  for (int channels : {1, 2, 3, 4}) {
    for (int depth : {8, 16}) {
      SCOPED_TRACE(channels * 100 + depth);
      Image img = qv::test::pattern_image(37, 23, channels, depth);
      Image back = decoded(encoded(img, "png"));
      EXPECT_EQ(back.channels, channels);
      EXPECT_EQ(back.depth, depth);
      EXPECT_EQ(back.pixels, img.pixels);
    }
  }
  Image rgba = qv::test::pattern_image(40, 30, 4);
  Image back = decoded(encoded(rgba, "webp"));
  EXPECT_EQ(back.channels, 4);
  EXPECT_EQ(back.pixels, rgba.pixels);
  Image rgb = qv::test::pattern_image(40, 30, 3);
  EXPECT_EQ(decoded(encoded(rgb, "webp")).pixels, rgb.pixels);
}

// The palette decodes to RGBA, with alpha taken from tRNS. For the GIF, only the first frame is
// drawn onto the 6x4 canvas: px(2,1) is that frame's top-left sample, colour index 2, which is
// green.
TEST(ImageFacility, PaletteAndGifFirstFrame) {
  qv::test::make_dirs(scratch());
  qv::test::write_palette_png(scratch() + "/pal.png");
  Image pal = decoded(qv::test::file_bytes(scratch() + "/pal.png"));
  EXPECT_EQ(pal.channels, 4);
  EXPECT_EQ(pal.pixels, (std::vector<uint8_t>{10, 20, 30, 0, 200, 100, 50, 255}));

  qv::test::write_gif_file(scratch() + "/two.gif");
  Image g = decoded(qv::test::file_bytes(scratch() + "/two.gif"));
  ASSERT_EQ(g.width, 6u);
  ASSERT_EQ(g.height, 4u);
  ASSERT_EQ(g.channels, 4);
  auto px = [&](int x, int y) {
    const uint8_t* p = &g.pixels[(static_cast<size_t>(y) * 6 + static_cast<size_t>(x)) * 4];
    return std::vector<uint8_t>(p, p + 4);
  };
  EXPECT_EQ(px(0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));        // outside the first frame
  EXPECT_EQ(px(2, 1), (std::vector<uint8_t>{0, 255, 0, 255}));    // colour 2
  EXPECT_EQ(px(3, 1), (std::vector<uint8_t>{0, 0, 0, 0}));        // transparent colour 1
  EXPECT_EQ(px(4, 1), (std::vector<uint8_t>{0, 0, 255, 255}));    // colour 3
  EXPECT_EQ(px(2, 2), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(px(5, 3), (std::vector<uint8_t>{0, 0, 0, 0}));        // the second frame is not used
}

TEST(ImageFacility, JpegQualityUsesTheScaledAnnexKTables) {
  static const unsigned lum[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                   14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                   18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                   49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static const unsigned chr[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                   24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  Image rgb = qv::test::pattern_image(32, 16, 3);
  for (int q : {55, 70, 85}) {
    SCOPED_TRACE(q);
    std::string data = encoded(rgb, "jpg", q);
    jpeg_decompress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    ASSERT_EQ(jpeg_read_header(&c, TRUE), JPEG_HEADER_OK);
    // Expected entry = clamp((base*scale+50)/100, 1, 255). For q=70 the scale is 60, so base 16
    // gives (960+50)/100 = 10. Table 0 is luminance and table 1 is chrominance.
    const unsigned scale = 200 - 2 * static_cast<unsigned>(q);
    for (int i = 0; i < 64; ++i) {
      auto want = [&](unsigned base) { return std::clamp((base * scale + 50) / 100, 1u, 255u); };
      EXPECT_EQ(c.quant_tbl_ptrs[0]->quantval[i], want(lum[i])) << i;
      EXPECT_EQ(c.quant_tbl_ptrs[1]->quantval[i], want(chr[i])) << i;
    }
    jpeg_destroy_decompress(&c);
  }
}

TEST(ImageFacility, StreamedJpegMatchesDecodeThenEncode) {
  Image rgb = qv::test::pattern_image(301, 203, 3, 8, 7, 30);
  std::string src = encoded(rgb, "jpg", 95);
  std::string path = scratch() + "/streamed.jpg";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool not_jpeg = true;
  // Streaming must give the same bytes as decode, to_rgb8, then encode at quality 70, and it must
  // clear not_jpeg.
  EXPECT_EQ(transcode_jpeg(src, 70, fd, not_jpeg), "");
  ::close(fd);
  EXPECT_FALSE(not_jpeg);
  EXPECT_EQ(qv::test::file_bytes(path), encoded(to_rgb8(decoded(src)), "jpg", 70));

  Image gray = qv::test::pattern_image(64, 48, 1);
  // A gray source made RGB by to_rgb8 decodes back from JPEG with three channels.
  Image g = decoded(encoded(to_rgb8(gray), "jpg", 90));
  EXPECT_EQ(g.channels, 3);
}

TEST(ImageFacility, DamagedFilesAreErrorsNotCrashes) {
  Image img;
  std::string png = encoded(qv::test::pattern_image(50, 50, 3, 8, 3, 40), "png");
  std::string jpg = encoded(qv::test::pattern_image(50, 50, 3), "jpg");
  std::string webp = encoded(qv::test::pattern_image(50, 50, 3), "webp");
  qv::test::write_gif_file(scratch() + "/g.gif");
  std::string gif = qv::test::file_bytes(scratch() + "/g.gif");
  std::string bad_png = png.substr(0, png.size() / 2);
  std::string bad_png_crc = png;
  bad_png_crc[40] ^= 0x55;
  std::string bad_jpg = jpg.substr(0, 20) + std::string(50, '\x01');
  std::string cases[] = {"", "hello", "II*\0 a tiff", bad_png, bad_png_crc, bad_jpg, webp.substr(0, 30),
                         gif.substr(0, 20), std::string("\xFF\xD8\xFF", 3)};
  // img is reused across the cases, so each failure must also leave its pixels empty. The damaged
  // inputs are truncated files, a flipped byte at offset 40, and a bare JPEG start marker.
  for (const auto& c : cases) {
    std::string err = decode_image(c, img);
    EXPECT_NE(err, "") << c.size();
    EXPECT_TRUE(img.pixels.empty());
  }
  EXPECT_EQ(decode_image("II*\0", img), "The image format could not be determined or is not supported");
  Image huge;
  huge.width = 20000;
  huge.height = 1;
  huge.channels = 3;
  huge.pixels.resize(huge.row_bytes());
  int fd = ::open((scratch() + "/huge.webp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A width of 20000 exceeds the 16383-pixel WebP limit, and the encoder reports this as an error.
  EXPECT_EQ(encode_webp_lossless(huge, fd), "The image is too large for WebP (at most 16383 pixels a side)");
  ::close(fd);
}

TEST(CompressOne, FfmpegThatCannotStart) {
  std::string src = scratch() + "/v/clip.mov";
  qv::test::write_text(src, std::string(5000, 'v'));
  CompressSettings s{"balanced", "same", false, scratch() + "/no-such/ffmpeg"};
  // The ffmpeg path does not exist, so the item gets status "error" with the OS text. before and
  // after both equal the 5000-byte source size, and no output path is set.
  CompressItem it = compress_one(src, s);
  EXPECT_EQ(it.status, "error");
  EXPECT_EQ(it.message, "No such file or directory (os error 2)");
  EXPECT_EQ(it.before, 5000u);
  EXPECT_EQ(it.after, 5000u);
  EXPECT_FALSE(it.outPath);
}
