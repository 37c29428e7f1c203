#include "core/compress/compressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include <fmt/format.h>

#include "core/compress/image.h"
#include "core/compress/media.h"
#include "core/base/process.h"
#include "core/base/result.h"
#include "core/base/settings.h"
#include "core/base/util.h"

namespace qv {

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

// Generous limits: they only end a tool that hangs.
constexpr milliseconds kSipsTimeout = minutes(10);
constexpr milliseconds kFfmpegTimeout = hours(6);

const char* kNotMedia = "Not a photo or video \u2014 left as is";
const char* kNoFfmpeg = "ffmpeg not found \u2014 install with: brew install ffmpeg";
const char* kAlreadySmall = "Already about as small as this setting makes it";
const char* kWouldReplaceSource = "The new file would replace the original";
// A FIFO, a device or a socket under a media name: neither a tool nor the
// decoder is given it, since reading it may never end.
const char* kNotRegular = kNotRegularFile;

struct SourceInfo {
  struct stat followed {};
  bool have_link = false;
  struct stat link {};  // the path itself, when it is a symbolic link
};

CompressItem item_for(const std::string& path, uint64_t size, const char* status, std::string message) {
  CompressItem it;
  it.path = path;
  it.before = size;
  it.after = size;
  it.status = status;
  it.message = std::move(message);
  return it;
}

// An output path that already names the source (through a linked folder or
// a hard link) must never be written.
bool names_source(const std::string& out, const SourceInfo& src) {
  struct stat st{};
  if (::lstat(out.c_str(), &st) != 0) return false;
  auto same = [&](const struct stat& a) { return a.st_dev == st.st_dev && a.st_ino == st.st_ino; };
  return same(src.followed) || (src.have_link && same(src.link));
}

std::string absolute(const std::string& p) {
  if (!p.empty() && p.front() == '/') return p;
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return p;
    buf.resize(buf.size() * 2);
  }
  return path_join(buf.data(), p);
}

// A hidden name in the target folder for the file being written; it is
// renamed over the output only when the result is kept.
std::string temp_path(const std::string& folder, const std::string& name) {
  std::string tag = new_uuid().substr(0, 8);
  std::string tmp = fmt::format(".qv-{}-{}", tag, name);
  // A long name would push the temporary one past the file-name limit: keep
  // only the extension, which ffmpeg needs to pick its output format.
  if (tmp.size() > NAME_MAX) {
    size_t dot = name.rfind('.');
    tmp = fmt::format(".qv-{}{}", tag, dot == std::string::npos ? std::string() : name.substr(dot));
  }
  return path_join(folder, tmp);
}

std::optional<uint64_t> size_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// The largest photo read whole for the decoder: beyond any camera's file, and
// within what an image at the pixel budget takes.
constexpr size_t kPhotoFileCap = size_t{2} << 30;

// The whole content of a photo: a regular file only (neither a pipe nor a
// device put under an image name is read without end), up to the cap.
Result<std::string> read_whole(const std::string& path) {
  Result<std::string> r = read_regular_file(path, kPhotoFileCap);
  if (!r && std::string_view(r.error()) == kFileTooLarge) return fail("The image is too large");
  return r;
}

// Moves a finished temporary file to its name. Answers the item.
// A photo that cannot be written under its name failed to encode, as when
// the file could not be created in the first place.
CompressItem put_in_place(const std::string& source, uint64_t size, const std::string& tmp, const std::string& out,
                          const std::string& name, uint64_t after, bool photo = false) {
  if (::rename(tmp.c_str(), out.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return item_for(source, size, "error",
                    photo ? fmt::format("Encode failed: {}", os_error_text(e)) : os_error_text(e));
  }
  CompressItem it = item_for(source, size, "compressed", fmt::format("Saved as {}", name));
  it.outPath = out;
  it.after = after;
  return it;
}

CompressItem compress_video(const std::string& source, uint64_t size, const SourceInfo& src,
                            const CompressSettings& s) {
  if (!s.ffmpeg) return item_for(source, size, "error", kNoFfmpeg);
  OutputDir dir = compress_output_dir(source, s.keepOriginals);
  if (!dir.ok) return item_for(source, size, "error", dir.error);
  auto file = last_component(source);
  std::string name = fmt::format("{}.compressed.mp4", file ? stem_of(*file) : std::string("video"));
  std::string out = path_join(dir.folder, name);
  if (names_source(out, src)) return item_for(source, size, "error", kWouldReplaceSource);
  std::string tmp = temp_path(dir.folder, name);

  QualityFigures q = quality_for(s.videoQuality);
  // Absolute paths, so that no name can read as an option or a protocol.
  std::vector<std::string> args = {"-y",     "-i",   absolute(source), "-vcodec",    "libx264", "-crf",
                                   q.crf,    "-preset", "medium",      "-acodec",    "aac",     "-b:a",
                                   "128k",   "-movflags", "+faststart", absolute(tmp)};
  RunResult r = run_process(*s.ffmpeg, args, {kFfmpegTimeout});
  if (!r.started) return item_for(source, size, "error", r.spawn_error);
  if (!r.success() || !exists(tmp)) {
    ::unlink(tmp.c_str());
    return item_for(source, size, "error", ffmpeg_failure_message(r.err));
  }
  auto after = size_of(tmp);
  if (!after || *after >= size) {
    ::unlink(tmp.c_str());
    return item_for(source, size, "kept", kAlreadySmall);
  }
  return put_in_place(source, size, tmp, out, name, *after);
}

// The keep rule for a photo: smaller by at least max(2048, size / 33).
CompressItem keep_or_drop_photo(const std::string& source, uint64_t size, const std::string& tmp,
                                const std::string& out, const std::string& name) {
  uint64_t after = size_of(tmp).value_or(size);
  uint64_t margin = std::max<uint64_t>(2048, size / 33);
  if (sat_add(after, margin) >= size) {
    ::unlink(tmp.c_str());
    return item_for(source, size, "kept", kAlreadySmall);
  }
  return put_in_place(source, size, tmp, out, name, after, true);
}

// Re-encodes in the process. Answers an empty text, or the facility's error.
std::string encode_in_process(const std::string& source, const std::string& target, int quality, int fd) {
  Result<std::string> read = read_whole(source);
  if (!read) return read.error();
  std::string data = std::move(*read);
  if (target == "jpg") {
    bool not_jpeg = false;
    std::string err = transcode_jpeg(data, quality, fd, not_jpeg);
    if (!not_jpeg) return err;
  }
  Image img;
  if (std::string err = decode_image(data, img); !err.empty()) return err;
  data.clear();
  data.shrink_to_fit();
  if (target == "webp") return encode_webp_lossless(img, fd);
  if (target == "png") return encode_png(img, fd);
  return encode_jpeg(to_rgb8(img), quality, fd);
}

CompressItem compress_photo(const std::string& source, uint64_t size, const SourceInfo& src,
                            const CompressSettings& s) {
  std::string target = photo_target(source, s.photoFormat);
  auto file = last_component(source);
  std::string stem = file ? stem_of(*file) : std::string("image");
  OutputDir dir = compress_output_dir(source, s.keepOriginals);
  if (!dir.ok) return item_for(source, size, "error", dir.error);
  auto name_for = [&](const std::string& ext) {
    return s.keepOriginals ? fmt::format("{}.{}", stem, ext) : fmt::format("{}.quorvanta.{}", stem, ext);
  };
  QualityFigures q = quality_for(s.videoQuality);

  const std::string& sips = settings().sips;
  if (target != "webp" && exists(sips)) {
    std::string name = name_for(target);
    std::string out = path_join(dir.folder, name);
    if (names_source(out, src)) return item_for(source, size, "error", kWouldReplaceSource);
    std::string tmp = temp_path(dir.folder, name);
    std::vector<std::string> args = {"-s", "format", target == "jpg" ? "jpeg" : target};
    if (target == "jpg") {
      args.push_back("-s");
      args.push_back("formatOptions");
      args.push_back(q.sips_jpeg);
    }
    args.push_back(absolute(source));
    args.push_back("--out");
    args.push_back(absolute(tmp));
    RunResult r = run_process(sips, args, {kSipsTimeout});
    if (r.success() && exists(tmp)) return keep_or_drop_photo(source, size, tmp, out, name);
    ::unlink(tmp.c_str());
  }

  // There is no HEIC encoder in the process: JPEG data gets the jpg name.
  std::string ext = target == "heic" ? "jpg" : target;
  std::string name = name_for(ext);
  std::string out = path_join(dir.folder, name);
  if (names_source(out, src)) return item_for(source, size, "error", kWouldReplaceSource);
  std::string tmp = temp_path(dir.folder, name);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return item_for(source, size, "error", fmt::format("Encode failed: {}", os_error_text(errno)));
  std::string err = encode_in_process(source, ext, q.jpeg, fd);
  if (::close(fd) != 0 && err.empty()) err = os_error_text(errno);
  if (!err.empty()) {
    ::unlink(tmp.c_str());
    return item_for(source, size, "error", fmt::format("Encode failed: {}", err));
  }
  return keep_or_drop_photo(source, size, tmp, out, name);
}

}  // namespace

void write_json(JsonWriter& w, const CompressItem& item) {
  w.begin_object();
  w.field("path", item.path);
  w.field("outPath", item.outPath);
  w.field("before", item.before);
  w.field("after", item.after);
  w.field("status", item.status);
  w.field("message", item.message);
  w.end_object();
}

QualityFigures quality_for(std::string_view videoQuality) {
  if (videoQuality == "best") return {"20", "85", 85};
  if (videoQuality == "balanced") return {"26", "70", 70};
  return {"32", "55", 55};
}

std::string ffmpeg_failure_message(std::string_view err_output) {
  std::string text = utf8_lossy(err_output);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view line = *it;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim_unicode(line).empty()) return std::string(line);
  }
  return "ffmpeg failed";
}

CompressItem compress_one(const std::string& source, const CompressSettings& s) {
  SourceInfo src;
  if (has_nul(source) || ::stat(source.c_str(), &src.followed) != 0) {
    int e = has_nul(source) ? EINVAL : errno;
    CompressItem it = item_for(source, 0, "error", os_error_text(e));
    return it;
  }
  struct stat l{};
  if (::lstat(source.c_str(), &l) == 0 && S_ISLNK(l.st_mode)) {
    src.have_link = true;
    src.link = l;
  }
  uint64_t size = static_cast<uint64_t>(src.followed.st_size);
  const MediaKind kind = media_kind(source);
  const mode_t mode = src.followed.st_mode;
  if (kind != MediaKind::Other && !S_ISREG(mode) && !S_ISDIR(mode))
    return item_for(source, size, "error", kNotRegular);
  switch (kind) {
    case MediaKind::Other: return item_for(source, size, "kept", kNotMedia);
    case MediaKind::Video: return compress_video(source, size, src, s);
    case MediaKind::Photo: return compress_photo(source, size, src, s);
  }
  return item_for(source, size, "kept", kNotMedia);
}

}  // namespace qv
