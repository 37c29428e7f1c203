/*
 * Classifies files by extension, splits file names into stem and extension, chooses the folder for
 * a compressed copy and picks the photo format it becomes. Path pieces come from the helpers in
 * path_text.h, and make_dirs creates missing folders one level at a time.
 */
#include "core/compress/media.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/base/util.h"

namespace qv {

namespace {

bool is_dir(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with 0777 before the umask; answers 0 or the error number.
int make_dirs(const std::string& path) {
  if (path.empty() || is_dir(path)) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  // On ENOENT the parent is created first, by recursion, and then mkdir is tried again. A parent
  // that is empty or equal to the path ends the recursion.
  if (err == ENOENT) {
    auto parent = parent_path(path);
    if (parent && !parent->empty() && *parent != path) {
      if (int e = make_dirs(*parent)) return e;
      if (::mkdir(path.c_str(), 0777) == 0) return 0;
      err = errno;
    }
  }
  // A failure where the path now exists as a directory, such as EEXIST, counts as success.
  if (is_dir(path)) return 0;
  return err;
}

}  // namespace

const char* media_kind_text(MediaKind k) {
  switch (k) {
    case MediaKind::Photo: return "photo";
    case MediaKind::Video: return "video";
    case MediaKind::Other: break;
  }
  return "other";
}

std::string stem_of(std::string_view name) {
  size_t dot = name.rfind('.');
  // For example, "photo.jpg" gives "photo", ".bashrc" stays ".bashrc" and "a.b.c" gives "a.b".
  if (name == ".." || dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::optional<std::string> extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return std::nullopt;
  // "a.tar.gz" gives "gz", and "name." gives an empty extension, not nullopt.
  return std::string(name.substr(dot + 1));
}

MediaKind media_kind(std::string_view path) {
  auto name = last_component(path);
  if (!name) return MediaKind::Other;
  auto ext = extension_of(*name);
  if (!ext) return MediaKind::Other;
  // The extension is lower-cased, so "JPG" matches as well.
  std::string e = to_lower_unicode(*ext);
  for (const char* x : {"jpg", "jpeg", "png", "gif", "tif", "tiff", "bmp", "webp", "heic", "heif"})
    if (e == x) return MediaKind::Photo;
  for (const char* x : {"mov", "mp4", "m4v", "avi", "mkv", "webm"})
    if (e == x) return MediaKind::Video;
  return MediaKind::Other;
}

OutputDir compress_output_dir(std::string_view source, bool keepOriginals) {
  OutputDir d;
  auto parent = parent_path(source);
  if (!parent) {
    d.error = "No parent directory";
    return d;
  }
  if (!keepOriginals) {
    d.ok = true;
    d.folder = *parent;
    return d;
  }
  std::string folder = path_join(*parent, "Compressed");
  // A name containing NUL is rejected with the EINVAL text before mkdir is tried.
  if (has_nul(folder)) {
    d.error = os_error_text(EINVAL);
    return d;
  }
  if (int e = make_dirs(folder)) {
    d.error = os_error_text(e);
    return d;
  }
  d.ok = true;
  d.folder = folder;
  return d;
}

// An explicit format wins. Otherwise the source's extension keeps webp, heic and png, maps heif to
// heic, and turns everything else into jpg. For example, "IMG.HEIF" with an empty format gives
// "heic".
std::string photo_target(std::string_view source, std::string_view photoFormat) {
  std::string ext = "jpg";
  if (auto name = last_component(source))
    if (auto e = extension_of(*name)) ext = to_lower_unicode(*e);
  std::string fmt = to_lower_unicode(photoFormat);
  if (fmt == "jpeg" || fmt == "jpg") return "jpg";
  if (fmt == "png") return "png";
  if (fmt == "webp") return "webp";
  if (fmt == "heic") return "heic";
  if (ext == "webp") return "webp";
  if (ext == "heic" || ext == "heif") return "heic";
  if (ext == "png") return "png";
  return "jpg";
}

}  // namespace qv
