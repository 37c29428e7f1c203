#include "core/compress/media.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "core/util.h"

namespace qv {

namespace {

// The components of a path without empty and "." pieces.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view c = path.substr(i, slash - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = slash + 1;
  }
  return out;
}

bool is_dir(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with 0777 before the umask; answers 0 or the error number.
int make_dirs(const std::string& path) {
  if (path.empty() || is_dir(path)) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == ENOENT) {
    auto parent = parent_of(path);
    if (parent && !parent->empty() && *parent != path) {
      if (int e = make_dirs(*parent)) return e;
      if (::mkdir(path.c_str(), 0777) == 0) return 0;
      err = errno;
    }
  }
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

std::optional<std::string> file_name_of(std::string_view path) {
  auto c = components(path);
  if (c.empty() || c.back() == "..") return std::nullopt;
  return std::string(c.back());
}

std::string stem_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::optional<std::string> extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::optional<std::string> parent_of(std::string_view path) {
  // Drop trailing "/" and "/." pieces, then the last component.
  std::string_view p = path;
  for (;;) {
    if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    else if (p.size() > 1 && p.ends_with("/.")) p.remove_suffix(2);
    else break;
  }
  if (p.empty() || p == "/" || p == ".") return p == "." ? std::optional<std::string>("") : std::nullopt;
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = p.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

MediaKind media_kind(std::string_view path) {
  auto name = file_name_of(path);
  if (!name) return MediaKind::Other;
  auto ext = extension_of(*name);
  if (!ext) return MediaKind::Other;
  std::string e = to_lower_unicode(*ext);
  for (const char* x : {"jpg", "jpeg", "png", "gif", "tif", "tiff", "bmp", "webp", "heic", "heif"})
    if (e == x) return MediaKind::Photo;
  for (const char* x : {"mov", "mp4", "m4v", "avi", "mkv", "webm"})
    if (e == x) return MediaKind::Video;
  return MediaKind::Other;
}

OutputDir compress_output_dir(std::string_view source, bool keepOriginals) {
  OutputDir d;
  auto parent = parent_of(source);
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

std::string photo_target(std::string_view source, std::string_view photoFormat) {
  std::string ext = "jpg";
  if (auto name = file_name_of(source))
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
