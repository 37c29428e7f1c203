// compress_files, compress_stat_paths and compress_ffmpeg_available through
// the harness: every outcome of the per-file compressor, with the source
// bytes checked unchanged each time.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/base/process.h"
#include "core/compress/fixtures.h"
#include "support/harness_client.h"
#include "support/temp_home.h"

using qv::test::file_bytes;
using qv::test::Harness;
using qv::test::HarnessOptions;
using qv::test::OJson;
using qv::test::scratch;
using qv::test::write_text;

namespace {

const std::string kStandins = QV_STANDINS_DIR;
const std::string kSips = kStandins + "/sips";
const std::string kFfmpegStandin = kStandins + "/ffmpeg-standin";

// Remembers the bytes of every source and checks them at the end.
struct Sources {
  // Source path mapped to its content as read at add time.
  std::map<std::string, std::string> bytes;
  void add(const std::string& p) { bytes[p] = file_bytes(p); }
  // Runs when the test body ends. Each test declares Sources before its Harness, so the harness is
  // destroyed before these checks run.
  ~Sources() {
    for (auto& [p, b] : bytes) EXPECT_EQ(file_bytes(p), b) << "source changed: " << p;
  }
};

// Names in a folder, without "." and "..". A folder that can't be opened gives an empty set, so a
// comparison against expected names fails instead of crashing.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    ::closedir(d);
  }
  return out;
}

// One compress_files call carrying all four keys. A failed call is recorded with EXPECT, so the
// test goes on with whatever value came back.
OJson batch(Harness& h, const std::vector<std::string>& paths, const char* quality, const char* format, bool keep) {
  auto a = h.call("compress_files",
                  {{"paths", paths}, {"videoQuality", quality}, {"photoFormat", format}, {"keepOriginals", keep}});
  EXPECT_TRUE(a.ok) << a.error;
  return a.value;
}

// A batch of one path; answers its single item.
OJson one(Harness& h, const std::string& path, const char* quality, const char* format, bool keep) {
  OJson r = batch(h, {path}, quality, format, keep);
  return r["items"][0];
}

// Only the stand-ins on PATH: no ffmpeg anywhere.
HarnessOptions without_ffmpeg(const std::string& sips = "/nonexistent/sips") {
  HarnessOptions o;
  o.args = {"--sips", sips};
  o.env = {{"PATH", kStandins}};
  return o;
}

HarnessOptions with_ffmpeg_standin(std::map<std::string, std::string> env) {
  HarnessOptions o;
  o.args = {"--sips", "/nonexistent/sips"};
  env["PATH"] = kFfmpegStandin + ":" + kStandins + ":/usr/bin:/bin";
  o.env = env;
  return o;
}

// An ffmpeg in one of the fixed places comes before any stand-in on PATH.
bool ffmpeg_in_a_fixed_place() {
  // X_OK means only an executable file in either place counts.
  return ::access("/opt/homebrew/bin/ffmpeg", X_OK) == 0 || ::access("/usr/local/bin/ffmpeg", X_OK) == 0;
}

// A PNG stored without compression: any real encoder makes it much smaller.
std::string big_png(const std::string& path, uint32_t w = 120, uint32_t h = 90) {
  qv::test::write_png_file(path, qv::test::pattern_image(w, h, 3, 8, 1, 0), 0);
  return path;
}

// A noisy PNG already at the strongest setting: nothing to gain.
std::string tight_png(const std::string& path) {
  qv::test::write_png_file(path, qv::test::pattern_image(64, 64, 3, 8, 5, 127), 9);
  return path;
}

// text == before + eight lower-case hex digits + after (the temporary names).
bool with_hex8(const std::string& text, const std::string& before, const std::string& after) {
  // Length is checked first, so the range tested below is exactly eight characters. Example:
  // before "ab", after ".x": "ab0123abcd.x" has 2+8+2 = 12 characters and passes, while upper-case
  // hex or a ninth digit fails.
  if (text.size() != before.size() + 8 + after.size()) return false;
  if (!text.starts_with(before) || !text.ends_with(after)) return false;
  // Casts turn the size_t lengths into iterator offsets.
  return std::all_of(text.begin() + static_cast<long>(before.size()), text.end() - static_cast<long>(after.size()),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string activity_json() {
  // The activity store under the temporary home's Application Support folder, read as raw text.
  return file_bytes(qv::test::home() + "/Library/Application Support/Quorvanta/activity.json");
}

}  // namespace

// Seven inputs that each end without an output: a missing file, a text file, a video with no
// ffmpeg, three images that don't decode, and a PNG that can't shrink.
TEST(CompressFiles, ItemsThatAreNotCompressed) {
  // An ffmpeg in a fixed place would be found despite PATH and change the clip.mov answer.
  if (ffmpeg_in_a_fixed_place()) GTEST_SKIP() << "an ffmpeg in a fixed place";
  std::string dir = scratch() + "/m";
  write_text(dir + "/notes.txt", "plain text");
  write_text(dir + "/clip.mov", std::string(4000, 'v'));
  // Starts with a JPEG header but holds text, so it is taken as a photo and then fails to decode.
  write_text(dir + "/broken.jpg", std::string("\xFF\xD8\xFF\xE0") + " not really a jpeg");
  // The length 18 keeps the embedded zero byte and what follows it, which a plain C string would
  // cut off.
  write_text(dir + "/scan.tiff", std::string("II*\0fake tiff data", 18));
  write_text(dir + "/art.webp", "RIFF....WEBPjunk");
  tight_png(dir + "/tight.png");
  Sources src;
  for (auto n : {"notes.txt", "clip.mov", "broken.jpg", "scan.tiff", "art.webp", "tight.png"}) src.add(dir + "/" + n);
  // Size read before the run, for the kept item's before and after.
  const uint64_t tight = file_bytes(dir + "/tight.png").size();

  Harness h(without_ffmpeg());
  OJson r = batch(h,
                  {dir + "/missing.png", dir + "/notes.txt", dir + "/clip.mov", dir + "/broken.jpg",
                   dir + "/scan.tiff", dir + "/art.webp", dir + "/tight.png"},
                  "balanced", "same", false);
  // An item left without an output: outPath null, and after equal to before.
  auto item = [&](const std::string& name, uint64_t size, const char* status, const std::string& message) {
    return OJson{{"path", dir + "/" + name}, {"outPath", nullptr}, {"before", size},
                 {"after", size},            {"status", status},  {"message", message}};
  };
  // A missing file reports 0 for both sizes and the OS error text.
  EXPECT_EQ(r["items"][0], item("missing.png", 0, "error", "No such file or directory (os error 2)"));
  // "plain text" is 10 bytes.
  EXPECT_EQ(r["items"][1], item("notes.txt", 10, "kept", "Not a photo or video — left as is"));
  EXPECT_EQ(r["items"][2], item("clip.mov", 4000, "error", "ffmpeg not found — install with: brew install ffmpeg"));
  EXPECT_EQ(r["items"][3]["status"], "error");
  EXPECT_TRUE(r["items"][3]["message"].get<std::string>().starts_with("Encode failed: ")) << r["items"][3];
  EXPECT_EQ(r["items"][4],
            item("scan.tiff", 18, "error", "Encode failed: The image format could not be determined or is not supported"));
  EXPECT_EQ(r["items"][5]["status"], "error");
  EXPECT_EQ(r["items"][6], item("tight.png", tight, "kept", "Already about as small as this setting makes it"));
  // No item saved anything, so savedBytes is 0 and the totals match.
  EXPECT_EQ(r["savedBytes"], 0);
  EXPECT_EQ(r["beforeTotal"], r["afterTotal"]);
  EXPECT_EQ(r["ffmpegAvailable"], false);
  // Nothing new in the folder, not even a half-written file.
  EXPECT_EQ(entries(dir), (std::set<std::string>{"notes.txt", "clip.mov", "broken.jpg", "scan.tiff", "art.webp",
                                                  "tight.png"}));
  EXPECT_EQ(activity_json(), "");  // nothing saved: no event

  // The availability answer is a bare false. An empty list still gets all five keys, whatever
  // quality and format strings are sent.
  auto avail = h.call("compress_ffmpeg_available");
  EXPECT_EQ(avail.raw, "false");
  auto empty = h.call("compress_files", {{"paths", OJson::array()}, {"videoQuality", "x"}, {"photoFormat", "x"},
                                         {"keepOriginals", true}});
  EXPECT_EQ(empty.raw, R"({"items":[],"savedBytes":0,"beforeTotal":0,"afterTotal":0,"ffmpegAvailable":false})");
}

TEST(CompressFiles, PhotoNamesBesideAndInCompressed) {
  std::string dir = scratch() + "/p";
  big_png(dir + "/holiday.png");
  big_png(dir + "/scan.gif.png");
  Sources src;
  src.add(dir + "/holiday.png");
  Harness h(without_ffmpeg());

  // keepOriginals false writes beside the source with ".quorvanta" before the extension, and the
  // message names only the new file.
  OJson beside = one(h, dir + "/holiday.png", "balanced", "same", false);
  EXPECT_EQ(beside["status"], "compressed");
  EXPECT_EQ(beside["outPath"], dir + "/holiday.quorvanta.png");
  EXPECT_EQ(beside["message"], "Saved as holiday.quorvanta.png");
  EXPECT_EQ(beside["after"], file_bytes(dir + "/holiday.quorvanta.png").size());
  EXPECT_LT(beside["after"].get<uint64_t>(), beside["before"].get<uint64_t>());
  // Decoding output and source and comparing pixels shows the PNG route keeps every pixel.
  qv::Image back;
  EXPECT_EQ(qv::decode_image(file_bytes(dir + "/holiday.quorvanta.png"), back), "");
  qv::Image orig;
  qv::decode_image(file_bytes(dir + "/holiday.png"), orig);
  EXPECT_EQ(back.pixels, orig.pixels);  // PNG stays lossless

  // keepOriginals true writes into a Compressed folder beside the source, under the source's own
  // name.
  OJson inside = one(h, dir + "/holiday.png", "balanced", "same", true);
  EXPECT_EQ(inside["outPath"], dir + "/Compressed/holiday.png");
  EXPECT_EQ(inside["message"], "Saved as holiday.png");
  // An existing Compressed folder is used; an existing file is replaced.
  write_text(dir + "/Compressed/holiday.jpg", "old");
  // Format jpeg replaces the old holiday.jpg in Compressed; the check reads the first three bytes
  // of the JPEG start marker.
  OJson jpg = one(h, dir + "/holiday.png", "best", "jpeg", true);
  EXPECT_EQ(jpg["outPath"], dir + "/Compressed/holiday.jpg");
  EXPECT_EQ(file_bytes(dir + "/Compressed/holiday.jpg").substr(0, 3), "\xFF\xD8\xFF");

  // The format string is matched regardless of case; the check reads the WEBP tag at offset 8,
  // after the RIFF tag and length.
  OJson webp = one(h, dir + "/holiday.png", "smaller", "WEBP", false);
  EXPECT_EQ(webp["outPath"], dir + "/holiday.quorvanta.webp");
  EXPECT_EQ(file_bytes(dir + "/holiday.quorvanta.webp").substr(8, 4), "WEBP");

  // No HEIC encoder here: the JPEG data is named .jpg.
  OJson heic = one(h, dir + "/holiday.png", "balanced", "heic", false);
  EXPECT_EQ(heic["status"], "compressed");
  EXPECT_EQ(heic["outPath"], dir + "/holiday.quorvanta.jpg");
  EXPECT_EQ(heic["message"], "Saved as holiday.quorvanta.jpg");
  // After all these runs the folders hold only the sources and outputs, with no temporary file
  // left.
  EXPECT_EQ(entries(dir), (std::set<std::string>{"holiday.png", "scan.gif.png", "holiday.quorvanta.png",
                                                  "holiday.quorvanta.webp", "holiday.quorvanta.jpg", "Compressed"}));
  EXPECT_EQ(entries(dir + "/Compressed"), (std::set<std::string>{"holiday.png", "holiday.jpg"}));

  // A name near the file-name limit still fits once the temporary name is
  // too long for it.
  const std::string stem(240, 'n');
  // The 240-character stem plus ".quorvanta.png" makes 254 characters, inside the common 255-byte
  // name limit. ".qv-", eight hex digits and a dash in front would make 267, past it. The result
  // must still appear under its full name, and no .qv- file may remain.
  big_png(dir + "/" + stem + ".png");
  src.add(dir + "/" + stem + ".png");
  OJson longname = one(h, dir + "/" + stem + ".png", "balanced", "same", false);
  EXPECT_EQ(longname["status"], "compressed") << longname;
  EXPECT_EQ(longname["outPath"], dir + "/" + stem + ".quorvanta.png");
  for (const auto& e : entries(dir)) EXPECT_FALSE(e.starts_with(".qv-")) << e;

  // A GIF and a WebP decode too; a GIF becomes JPEG.
  qv::test::write_gif_file(dir + "/anim.gif");
  // The GIF fixture, with format png and keepOriginals true, must not end in error.
  OJson gif = one(h, dir + "/anim.gif", "balanced", "png", true);
  EXPECT_NE(gif["status"], "error") << gif;
}

// Each step builds a layout where writing the output could destroy the source or another file.
// Sources checks holiday.png and victim.txt at the end.
TEST(CompressFiles, TheOutputNeverReplacesTheSource) {
  std::string dir = scratch() + "/s";
  std::string src_path = big_png(dir + "/holiday.png");
  write_text(dir + "/victim.txt", "keep me");
  Sources src;
  src.add(src_path);
  src.add(dir + "/victim.txt");
  Harness h(without_ffmpeg());

  // "Compressed" is a link back to the source's own folder.
  ASSERT_EQ(::symlink(".", (dir + "/Compressed").c_str()), 0);
  OJson looped = one(h, src_path, "balanced", "same", true);
  EXPECT_EQ(looped["status"], "error");
  EXPECT_EQ(looped["message"], "The new file would replace the original");
  EXPECT_EQ(looped["outPath"], nullptr);
  ::unlink((dir + "/Compressed").c_str());

  // A hard link to the source at the output path.
  ASSERT_EQ(::link(src_path.c_str(), (dir + "/holiday.quorvanta.png").c_str()), 0);
  OJson hard = one(h, src_path, "balanced", "same", false);
  EXPECT_EQ(hard["message"], "The new file would replace the original");
  EXPECT_EQ(entries(dir), (std::set<std::string>{"holiday.png", "victim.txt", "holiday.quorvanta.png"}));
  ::unlink((dir + "/holiday.quorvanta.png").c_str());

  // A symbolic link at the output path is replaced, not written through.
  ASSERT_EQ(::symlink((dir + "/victim.txt").c_str(), (dir + "/holiday.quorvanta.png").c_str()), 0);
  OJson linked = one(h, src_path, "balanced", "same", false);
  EXPECT_EQ(linked["status"], "compressed");
  struct stat st{};
  ASSERT_EQ(::lstat((dir + "/holiday.quorvanta.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(file_bytes(dir + "/victim.txt"), "keep me");

  // A kept result leaves an existing file at the output path alone.
  std::string tight = tight_png(dir + "/tight.png");
  src.add(tight);
  write_text(dir + "/tight.quorvanta.png", "earlier result");
  OJson kept = one(h, tight, "balanced", "same", false);
  EXPECT_EQ(kept["status"], "kept");
  EXPECT_EQ(file_bytes(dir + "/tight.quorvanta.png"), "earlier result");

  // A folder in the way: the error, and no temporary file left behind.
  qv::test::make_dirs(dir + "/holiday.quorvanta.webp/inner");
  OJson blocked = one(h, src_path, "balanced", "webp", false);
  EXPECT_EQ(blocked["status"], "error");
  EXPECT_EQ(blocked["message"], "Encode failed: Is a directory (os error 21)");
  for (const auto& e : entries(dir)) EXPECT_FALSE(e.starts_with(".qv-")) << e;
}

TEST(CompressFiles, SipsBranchAndKeepRuleMargins) {
  std::string dir = scratch() + "/k";
  std::string log = scratch() + "/sips.log";
  write_text(dir + "/a.jpg", std::string(100000, 'a'));
  write_text(dir + "/b.jpg", std::string(30000, 'b'));
  Sources src;
  src.add(dir + "/a.jpg");
  src.add(dir + "/b.jpg");
  struct Case {
    const char* source;
    size_t result;
    const char* status;
  } cases[] = {
      {"a.jpg", 97000, "kept"},  {"a.jpg", 96000, "compressed"},
      {"b.jpg", 27952, "kept"},  {"b.jpg", 27951, "compressed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.result));
    write_text(scratch() + "/result.bin", std::string(c.result, 'r'));
    ::unlink(log.c_str());
    // A fresh harness for each case, so it sees its own QV_SIPS_RESULT and log.
    HarnessOptions o = without_ffmpeg(kSips);
    o.env["QV_SIPS_RESULT"] = scratch() + "/result.bin";
    o.env["QV_SIPS_LOG"] = log;
    Harness h(o);
    OJson it = one(h, dir + "/" + c.source, "balanced", "same", false);
    EXPECT_EQ(it["status"], c.status);
    std::string stem = std::string(c.source).substr(0, 1);
    if (std::string(c.status) == "compressed") {
      EXPECT_EQ(it["after"], c.result);
      EXPECT_EQ(it["outPath"], dir + "/" + stem + ".quorvanta.jpg");
      ::unlink((dir + "/" + stem + ".quorvanta.jpg").c_str());
    } else {
      EXPECT_EQ(it["message"], "Already about as small as this setting makes it");
      EXPECT_EQ(it["after"], it["before"]);
    }
    // The log holds one sips call at quality 70 (balanced), writing a .qv- name with eight hex
    // digits beside the source. Afterwards only the two sources remain, so the temporary file
    // never lasts.
    EXPECT_TRUE(with_hex8(file_bytes(log),
                          "sips -s format jpeg -s formatOptions 70 " + dir + "/" + c.source + " --out " + dir + "/.qv-",
                          "-" + stem + ".quorvanta.jpg\n"))
        << file_bytes(log);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"a.jpg", "b.jpg"}));
  }
}

TEST(CompressFiles, SipsTargetsAndFallbacks) {
  std::string dir = scratch() + "/t";
  std::string log = scratch() + "/sips.log";
  write_text(dir + "/scan.tiff", std::string(50000, 't'));
  std::string png = big_png(dir + "/shot.png");
  Sources src;
  src.add(dir + "/scan.tiff");
  src.add(png);
  write_text(scratch() + "/small.bin", "tiny");

  HarnessOptions o = without_ffmpeg(kSips);
  // Replaces env whole, with the same PATH that without_ffmpeg sets.
  o.env = {{"PATH", kStandins}, {"QV_SIPS_RESULT", scratch() + "/small.bin"}, {"QV_SIPS_LOG", log}};
  {
    Harness h(o);
    // A TIFF with format same becomes JPEG: quality 55 for smaller and 85 for best. With
    // keepOriginals, the temporary file is made inside Compressed too.
    OJson tiff = one(h, dir + "/scan.tiff", "smaller", "same", false);
    EXPECT_EQ(tiff["outPath"], dir + "/scan.quorvanta.jpg");
    OJson kept_dir = one(h, dir + "/scan.tiff", "best", "same", true);
    EXPECT_EQ(kept_dir["outPath"], dir + "/Compressed/scan.jpg");
    // With sips reachable, heic is written by sips and named .heic; in
    // PhotoNamesBesideAndInCompressed, without sips, it gets .jpg.
    OJson heic = one(h, png, "balanced", "heic", false);
    EXPECT_EQ(heic["outPath"], dir + "/shot.quorvanta.heic");
    OJson as_png = one(h, png, "balanced", "png", false);
    EXPECT_EQ(as_png["outPath"], dir + "/shot.quorvanta.png");
    std::string runs = file_bytes(log);
    EXPECT_NE(runs.find("sips -s format jpeg -s formatOptions 55 " + dir + "/scan.tiff --out "), std::string::npos);
    EXPECT_NE(runs.find("sips -s format jpeg -s formatOptions 85 " + dir + "/scan.tiff --out " + dir + "/Compressed/.qv-"),
              std::string::npos);
    EXPECT_NE(runs.find("sips -s format heic " + png + " --out "), std::string::npos);
    EXPECT_NE(runs.find("sips -s format png " + png + " --out "), std::string::npos);
    ::unlink(log.c_str());
    // Target webp never runs sips.
    OJson webp = one(h, png, "balanced", "webp", false);
    EXPECT_EQ(webp["status"], "compressed");
    EXPECT_EQ(::access(log.c_str(), F_OK), -1);
  }
  // sips that fails, or succeeds without writing: the in-process encoder.
  for (auto env : std::vector<std::map<std::string, std::string>>{{{"QV_SIPS_EXIT", "1"}, {"QV_SIPS_RESULT", scratch() + "/small.bin"}},
                                                                  {{"QV_SIPS_EXIT", "0"}}}) {
    // sips exits 1 even with a result, or exits 0 and writes nothing. Both times the PNG still
    // becomes a JPEG, while the fake TIFF, with no working sips, fails to encode.
    HarnessOptions f = without_ffmpeg(kSips);
    for (auto& [k, v] : env) f.env[k] = v;
    Harness h(f);
    OJson it = one(h, png, "balanced", "jpeg", false);
    EXPECT_EQ(it["status"], "compressed");
    EXPECT_EQ(file_bytes(dir + "/shot.quorvanta.jpg").substr(0, 3), "\xFF\xD8\xFF");
    ::unlink((dir + "/shot.quorvanta.jpg").c_str());
    OJson tiff = one(h, dir + "/scan.tiff", "balanced", "webp", false);
    EXPECT_TRUE(tiff["message"].get<std::string>().starts_with("Encode failed: "));
  }
}

TEST(CompressFiles, VideoRunsThroughTheStandIn) {
  std::string dir = scratch() + "/v";
  std::string log = scratch() + "/ffmpeg.log";
  write_text(dir + "/clip.mov", std::string(10000, 'm'));
  Sources src;
  src.add(dir + "/clip.mov");
  struct Case {
    const char* write;
    const char* exit;
    const char* err;
    const char* status;
    const char* message;
  } cases[] = {
      {"500", "1", "frame=1\nclip.mov: Invalid data found when processing input\n\n", "error",
       "clip.mov: Invalid data found when processing input"},
      {"500", "1", "", "error", "ffmpeg failed"},
      {"", "0", "", "error", "ffmpeg failed"},  // claims success, writes nothing
      {"10000", "0", "", "kept", "Already about as small as this setting makes it"},
      {"20000", "0", "", "kept", "Already about as small as this setting makes it"},
      {"9999", "0", "", "compressed", "Saved as clip.compressed.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ::unlink(log.c_str());
    std::map<std::string, std::string> env = {{"QV_FFMPEG_EXIT", c.exit}, {"QV_FFMPEG_ERR", c.err}, {"QV_FFMPEG_LOG", log}};
    if (*c.write) env["QV_FFMPEG_WRITE"] = c.write;
    Harness h(with_ffmpeg_standin(env));
    // The source is 10000 bytes. An output of 10000 or 20000 is kept and dropped, while 9999 is
    // compressed. The first case's message is the last non-empty stderr line; empty stderr, or a
    // zero exit with no file, gives "ffmpeg failed".
    OJson r = batch(h, {dir + "/clip.mov"}, "best", "same", false);
    EXPECT_EQ(r["ffmpegAvailable"], true);
    OJson it = r["items"][0];
    EXPECT_EQ(it["status"], c.status);
    EXPECT_EQ(it["message"], c.message);
    if (std::string(c.status) == "compressed") {
      EXPECT_EQ(it["outPath"], dir + "/clip.compressed.mp4");
      EXPECT_EQ(it["after"], 9999);
      EXPECT_EQ(entries(dir), (std::set<std::string>{"clip.mov", "clip.compressed.mp4"}));
    } else {
      EXPECT_EQ(it["outPath"], nullptr);
      EXPECT_EQ(it["after"], 10000);
      EXPECT_EQ(entries(dir), (std::set<std::string>{"clip.mov"}));
    }
    std::string args = file_bytes(log);
    EXPECT_TRUE(with_hex8(args,
                          "-y\n-i\n" + dir + "/clip.mov\n-vcodec\nlibx264\n-crf\n20\n-preset\nmedium\n-acodec\naac\n"
                          "-b:a\n128k\n-movflags\n+faststart\n" + dir + "/.qv-",
                          "-clip.compressed.mp4\n"))
        << args;
  }
}

// The source is named -i.mov and given relative to the working folder. The answer keeps the
// relative path and a relative outPath, while ffmpeg gets absolute paths, so the name can't be
// read as an option.
TEST(CompressFiles, RelativeVideoPathsReachFfmpegAbsolute) {
  std::string dir = scratch() + "/rel";
  std::string log = scratch() + "/ffmpeg.log";
  write_text(dir + "/-i.mov", std::string(3000, 'm'));
  Sources src;
  src.add(dir + "/-i.mov");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  // The harness is started inside dir, so the relative name resolves there; the old folder is
  // restored once the harness is gone.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  {
    Harness h(with_ffmpeg_standin({{"QV_FFMPEG_LOG", log}, {"QV_FFMPEG_WRITE", "100"}}));
    OJson it = one(h, "-i.mov", "smaller", "same", true);
    EXPECT_EQ(it["path"], "-i.mov");
    EXPECT_EQ(it["status"], "compressed");
    EXPECT_EQ(it["outPath"], "Compressed/-i.compressed.mp4");
  }
  ASSERT_EQ(::chdir(cwd), 0);
  std::string args = file_bytes(log);
  EXPECT_NE(args.find("-i\n" + dir + "/-i.mov\n"), std::string::npos) << args;
  // 32 is the crf sent for smaller, against 20 for best.
  EXPECT_NE(args.find("\n32\n"), std::string::npos);
  EXPECT_NE(args.find("\n" + dir + "/Compressed/.qv-"), std::string::npos) << args;
  EXPECT_EQ(file_bytes(dir + "/Compressed/-i.compressed.mp4").size(), 100u);
}

TEST(CompressFiles, FfmpegSearch) {
  if (ffmpeg_in_a_fixed_place()) GTEST_SKIP() << "an ffmpeg in a fixed place";
  Harness broken(with_ffmpeg_standin({{"QV_FFMPEG_VERSION_EXIT", "1"}}));
  EXPECT_EQ(broken.call("compress_ffmpeg_available").raw, "false");
  Harness working(with_ffmpeg_standin({}));
  EXPECT_EQ(working.call("compress_ffmpeg_available").raw, "true");
}

TEST(CompressFiles, RealFfmpegVideo) {
  // Runs only with a real /usr/bin/ffmpeg, which first makes a one-second clip from lavfi sources.
  // The batch adds a missing file and the folder itself.
  if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "no ffmpeg";
  std::string dir = scratch() + "/real";
  qv::test::make_dirs(dir);
  std::string clip = dir + "/clip.mov";
  auto made = qv::run_process("/usr/bin/ffmpeg",
                              {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-f", "lavfi",
                               "-i", "sine=frequency=440", "-t", "1", "-c:v", "mpeg4", "-q:v", "1", "-c:a", "pcm_s16le",
                               clip});
  ASSERT_TRUE(made.success()) << made.err;
  Sources src;
  src.add(clip);
  HarnessOptions o;
  o.env = {{"PATH", kStandins + ":/usr/bin:/bin"}};
  Harness h(o);
  OJson r = batch(h, {clip, dir + "/missing.mov", dir}, "smaller", "same", true);
  OJson it = r["items"][0];
  EXPECT_EQ(it["status"], "compressed") << it;
  EXPECT_EQ(it["outPath"], dir + "/Compressed/clip.compressed.mp4");
  // Bytes 4 to 7 of an MP4 file hold the ftyp box type.
  EXPECT_EQ(file_bytes(dir + "/Compressed/clip.compressed.mp4").substr(4, 4), "ftyp");
  // beforeTotal is the clip plus the folder item; the missing file adds nothing.
  EXPECT_EQ(r["beforeTotal"], it["before"].get<uint64_t>() + r["items"][2]["before"].get<uint64_t>());
  EXPECT_EQ(r["savedBytes"], r["beforeTotal"].get<uint64_t>() - r["afterTotal"].get<uint64_t>());
  EXPECT_EQ(r["ffmpegAvailable"], true);

  // One activity event; every path of the batch counts.
  auto store = OJson::parse(activity_json());
  ASSERT_EQ(store["events"].size(), 1u);
  EXPECT_EQ(store["events"][0]["kind"], "compress");
  EXPECT_EQ(store["events"][0]["title"], "Compressed media");
  EXPECT_EQ(store["events"][0]["detail"], "3 files");
  EXPECT_EQ(store["events"][0]["bytes"], r["savedBytes"]);
}

TEST(CompressFiles, OneSavingFileStillSaysFiles) {
  std::string dir = scratch() + "/one";
  big_png(dir + "/x.png");
  Harness h(without_ffmpeg());
  OJson r = batch(h, {dir + "/x.png"}, "balanced", "same", false);
  EXPECT_GT(r["savedBytes"].get<uint64_t>(), 0u);
  auto store = OJson::parse(activity_json());
  // The detail says "files" even for a single file.
  EXPECT_EQ(store["events"][0]["detail"], "1 files");
}

TEST(CompressStatPaths, SizesKindsAndNames) {
  std::string dir = scratch() + "/st";
  write_text(dir + "/B.JPG", "12345");
  ASSERT_EQ(::symlink((dir + "/B.JPG").c_str(), (dir + "/link.mov").c_str()), 0);
  Harness h;
  // Kind comes from the extension regardless of case (B.JPG is a photo) and, for a link, from the
  // link's own name. Size follows the link to its target, and a missing file has size 0.
  auto a = h.call("compress_stat_paths",
                  {{"paths", {dir + "/B.JPG", dir + "/link.mov", dir + "/gone.webm", dir + "/..", "/", "notes.txt"}}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value[0], OJson::parse(R"({"path":")" + dir + R"(/B.JPG","size":5,"kind":"photo","name":"B.JPG"})"));
  EXPECT_EQ(a.value[1]["size"], 5);
  EXPECT_EQ(a.value[1]["kind"], "video");
  EXPECT_EQ(a.value[2], OJson::parse(R"({"path":")" + dir + R"(/gone.webm","size":0,"kind":"video","name":"gone.webm"})"));
  // With no usable last part, "/.." here, the name is the whole path. "/" stays "/", and a
  // relative name comes back unchanged.
  EXPECT_EQ(a.value[3]["name"], dir + "/..");
  EXPECT_EQ(a.value[3]["kind"], "other");
  EXPECT_EQ(a.value[4]["name"], "/");
  EXPECT_EQ(a.value[5], OJson::parse(R"({"path":"notes.txt","size":0,"kind":"other","name":"notes.txt"})"));
  EXPECT_EQ(a.raw.substr(0, 9), R"([{"path":)");

  // keepOriginals is required; leaving it out fails argument parsing.
  auto missing = h.call("compress_files", {{"paths", OJson::array()}, {"videoQuality", "x"}, {"photoFormat", "x"}});
  EXPECT_EQ(missing.error,
            "invalid args `keepOriginals` for command `compress_files`: command compress_files missing required key "
            "keepOriginals");
}

namespace {

uint32_t crc32_of(const std::string& bytes) {
  // Bitwise CRC-32 with the reflected polynomial 0xEDB88320, the checksum PNG chunks carry. 0u -
  // (c & 1u) is all ones when the low bit is set, so the polynomial is applied only then.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put_be(std::string& s, size_t at, uint32_t v, int bytes) {
  // Writes the low `bytes` bytes of v big-endian from index at; 30000 in 4 bytes is 00 00 75 30.
  for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
}
void put_le16(std::string& s, size_t at, uint16_t v) {
  // Little-endian 16-bit, the byte order GIF uses for sizes: 30000 is written as 30 75.
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Small real files whose headers were then made to claim 30000 x 30000
// pixels, the way a hostile file would.
std::string png_bomb(const std::string& path) {
  // After the 8-byte signature, the IHDR length sits at 8 and its type at 12, then the width at 16
  // and height at 20. The CRC covers the type and the 13 data bytes (17 bytes from 12) and sits at
  // 29. Recomputing it keeps the chunk valid, so only the size claim is wrong.
  qv::test::write_png_file(path, qv::test::pattern_image(16, 16, 3), 9);
  std::string b = file_bytes(path);
  put_be(b, 16, 30000, 4);
  put_be(b, 20, 30000, 4);
  put_be(b, 29, crc32_of(b.substr(12, 17)), 4);  // the IHDR chunk's CRC
  write_text(path, b);
  return path;
}

std::string jpeg_bomb(const std::string& path) {
  qv::test::write_jpeg_file(path, qv::test::pattern_image(16, 16, 3), 80);
  std::string b = file_bytes(path);
  // In the SOF0 segment the marker and the two-byte length come first, then the one-byte
  // precision, so the height is at sof+5 and the width at sof+7. The file is cut 20 bytes past the
  // start-of-scan marker, so almost no image data follows.
  const size_t sof = b.find("\xFF\xC0");
  put_be(b, sof + 5, 30000, 2);
  put_be(b, sof + 7, 30000, 2);
  write_text(path, b.substr(0, b.find("\xFF\xDA") + 20));  // cut off after the scan header
  return path;
}

// The two-frame fixture: the logical screen, or the first frame, enlarged.
std::string gif_bomb(const std::string& path, bool screen) {
  qv::test::write_gif_file(path);
  std::string b = file_bytes(path);
  // The screen size sits at 6, right after the 6-byte header. In this fixture the first image
  // descriptor starts at 33, and its separator byte, left and top put the width at 38.
  const size_t at = screen ? 6 : 33 + 5;  // screen size, or the first frame's (after its left and top)
  put_le16(b, at, 30000);
  put_le16(b, at + 2, 30000);
  write_text(path, b);
  return path;
}

}  // namespace

// A FIFO named .jpg, a link named .png to /dev/zero and a FIFO named .mov must each be refused by
// file type, not read; reading them would block or never end. fine.png in the same batch still
// compresses.
TEST(CompressFiles, PipesAndDevicesAreNotRead) {
  std::string dir = scratch() + "/special";
  qv::test::make_dirs(dir);
  ASSERT_EQ(::mkfifo((dir + "/pipe.jpg").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero.png").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe.mov").c_str(), 0644), 0);
  big_png(dir + "/fine.png");
  Harness h(with_ffmpeg_standin({}));
  OJson r = batch(h, {dir + "/pipe.jpg", dir + "/zero.png", dir + "/pipe.mov", dir + "/fine.png"}, "balanced", "same",
                  false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r["items"][i]["status"], "error") << r["items"][i];
    EXPECT_EQ(r["items"][i]["message"], "Not a regular file") << r["items"][i];
  }
  EXPECT_EQ(r["items"][3]["status"], "compressed") << r["items"][3];
  EXPECT_EQ(entries(dir), (std::set<std::string>{"pipe.jpg", "zero.png", "pipe.mov", "fine.png", "fine.quorvanta.png"}));
}

TEST(CompressFiles, ImagesAboveThePixelBudgetAreRefusedFromTheirHeaders) {
  std::string dir = scratch() + "/bombs";
  qv::test::make_dirs(dir);
  // Each file only claims 30000 by 30000 pixels. Every one must be refused from its header for
  // every target format, leaving no output or temporary file.
  const std::vector<std::string> bombs = {png_bomb(dir + "/a.png"), jpeg_bomb(dir + "/b.jpg"),
                                          gif_bomb(dir + "/c.gif", true), gif_bomb(dir + "/d.gif", false)};
  HarnessOptions o = without_ffmpeg();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Each of these would take gigabytes if decoded; 1.5 GiB of address space
  // is plenty for everything else the harness does (the sanitizers reserve
  // far more address space than that for themselves).
  o.wrapper = {"prlimit", "--as=1610612736", "--"};
#endif
  Harness h(o);
  // same, png and webp each take a different encoder route, and each route must check the pixel
  // budget.
  for (const char* format : {"same", "png", "webp"}) {
    OJson r = batch(h, bombs, "balanced", format, false);
    for (size_t i = 0; i < bombs.size(); ++i) {
      EXPECT_EQ(r["items"][i]["status"], "error") << format << " " << r["items"][i];
      EXPECT_EQ(r["items"][i]["message"], "Encode failed: The image is too large") << format << " " << r["items"][i];
    }
  }
  EXPECT_EQ(entries(dir), (std::set<std::string>{"a.png", "b.jpg", "c.gif", "d.gif"}));
}
