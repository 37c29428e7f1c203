// The in-process photo encoders against the reference command-line tools:
//  - a 24-megapixel JPEG re-encoded at quality 70 by compress_one, against
//    `djpeg SRC | cjpeg -quality 70 > OUT` (target: within 1.3x);
//  - a PNG written as lossless WebP by compress_one, against
//    `cwebp -lossless SRC -o OUT` (target: within 1.2x).
// Run: build/bench/compress_bench [rounds]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/compress/compressor.h"
#include "core/compress/image.h"
#include "core/base/process.h"
#include "core/base/settings.h"

using Clock = std::chrono::steady_clock;

namespace {

// A photo-like test image: smooth shapes plus sensor-like noise.
qv::Image make_image(uint32_t w, uint32_t h, unsigned seed) {
  // Builds a row-major, interleaved three-channel image; the buffer size is computed in size_t.
  qv::Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.resize(static_cast<size_t>(w) * h * 3);
  unsigned rng = seed;
  uint8_t* p = img.pixels.data();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Offset from the centre; ring is squared distance / 4096 wrapped to 0..63, giving
      // concentric bands, e.g. 128 px right of centre gives 16384 / 4096 = 4.
      int cx = static_cast<int>(x) - static_cast<int>(w / 2), cy = static_cast<int>(y) - static_cast<int>(h / 2);
      int ring = ((cx * cx + cy * cy) / 4096) % 64;
      for (int c = 0; c < 3; ++c) {
        // One linear congruential step per channel; (rng >> 16) % 13 lies in 0..12, so noise lies
        // in -6..6.
        rng = rng * 1103515245u + 12345u;
        int noise = static_cast<int>((rng >> 16) % 13) - 6;
        // A horizontal ramp 0..199 plus a vertical ramp 0..54 plus a ring term scaled per channel
        // plus noise; & 255 keeps the low eight bits, so every value stays in 0..255.
        int v = (static_cast<int>(x * 200 / w) + static_cast<int>(y * 55 / h) + ring * (c + 1) + noise) & 255;
        *p++ = static_cast<uint8_t>(v);
      }
    }
  return img;
}

// encode receives the open descriptor and returns error text; an empty string means success, and
// any error ends the process.
template <typename F>
void write_with(const std::string& path, F encode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string err = encode(fd);
  ::close(fd);
  if (!err.empty()) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), err.c_str());
    std::exit(1);
  }
}

double median_ms(int rounds, const std::function<void()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Returns 0 when stat fails, so a missing output prints as 0 bytes.
uint64_t size_of(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// argv[0] names the program and the remaining entries are its arguments; failure prints the spawn
// error and the tool's stderr, then exits.
void tool(const std::vector<std::string>& argv) {
  std::vector<std::string> args(argv.begin() + 1, argv.end());
  qv::RunResult r = qv::run_process(argv[0], args);
  if (!r.success()) {
    std::fprintf(stderr, "%s failed: %s%s\n", argv[0].c_str(), r.spawn_error.c_str(), r.err.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created folder's name.
  char tmpl[] = "/tmp/qv-compress-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  qv::Settings s = qv::settings();
  s.sips = dir + "/no-sips";  // the in-process encoders
  qv::set_settings(s);

  // 24 megapixels, saved at quality 92.
  const std::string jpg = dir + "/photo.jpg";
  {
    // 6000 x 4000 = 24,000,000 pixels; seed 1 keeps the image the same on every run.
    qv::Image img = make_image(6000, 4000, 1);
    write_with(jpg, [&](int fd) { return qv::encode_jpeg(img, 92, fd); });
  }
  qv::CompressSettings jpeg_settings{"balanced", "jpeg", false, std::nullopt};
  uint64_t ours_size = 0;
  // Each round deletes its output so the next round starts from the same state; ours_size keeps
  // the last round's result size.
  const double ours_jpeg = median_ms(rounds, [&] {
    qv::CompressItem it = qv::compress_one(jpg, jpeg_settings);
    ours_size = it.after;
    if (it.outPath) ::unlink(it.outPath->c_str());
  });
  const std::string ref_jpg = dir + "/ref.jpg";
  // The pipeline runs through sh -c, with both paths in single quotes; every round overwrites
  // ref.jpg.
  const std::string pipeline = "djpeg '" + jpg + "' | cjpeg -quality 70 > '" + ref_jpg + "'";
  const double ref_jpeg = median_ms(rounds, [&] { tool({"sh", "-c", pipeline}); });
  std::printf("24 MP JPEG (%llu bytes) at quality 70:\n", static_cast<unsigned long long>(size_of(jpg)));
  std::printf("  compress_one           median %7.1f ms  -> %llu bytes\n", ours_jpeg,
              static_cast<unsigned long long>(ours_size));
  std::printf("  djpeg | cjpeg -q 70    median %7.1f ms  -> %llu bytes\n", ref_jpeg,
              static_cast<unsigned long long>(size_of(ref_jpg)));
  // Above 1 means compress_one is slower than the pipeline.
  const double jratio = ours_jpeg / ref_jpeg;
  std::printf("  ratio %.2f, target at most 1.30 -> %s\n", jratio, jratio <= 1.3 ? "met" : "MISSED");

  // Lossless WebP from a 6-megapixel PNG.
  const std::string png = dir + "/shot.png";
  {
    // 3000 x 2000 = 6,000,000 pixels, with a different seed from the JPEG image.
    qv::Image img = make_image(3000, 2000, 2);
    write_with(png, [&](int fd) { return qv::encode_png(img, fd); });
  }
  qv::CompressSettings webp_settings{"balanced", "webp", false, std::nullopt};
  const double ours_webp = median_ms(rounds, [&] {
    qv::CompressItem it = qv::compress_one(png, webp_settings);
    ours_size = it.outPath ? it.after : 0;  // 0: kept, not smaller
    if (it.outPath) ::unlink(it.outPath->c_str());
  });
  const std::string ref_webp = dir + "/ref.webp";
  // -quiet keeps cwebp's progress text out of the table; ref.webp is overwritten each round.
  const double ref = median_ms(rounds, [&] { tool({"cwebp", "-quiet", "-lossless", png, "-o", ref_webp}); });
  std::printf("6 MP PNG (%llu bytes) to lossless WebP:\n", static_cast<unsigned long long>(size_of(png)));
  std::printf("  compress_one           median %7.1f ms  -> %llu bytes\n", ours_webp,
              static_cast<unsigned long long>(ours_size));
  std::printf("  cwebp -lossless        median %7.1f ms  -> %llu bytes\n", ref,
              static_cast<unsigned long long>(size_of(ref_webp)));
  const double wratio = ours_webp / ref;
  std::printf("  ratio %.2f, target at most 1.20 -> %s\n", wratio, wratio <= 1.2 ? "met" : "MISSED");

  // Removes the temporary folder, including both reference outputs.
  tool({"rm", "-rf", dir});
  return 0;
}
