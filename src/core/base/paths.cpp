/*
 * Finds the user's home and the data folder, resolves and normalizes paths, and measures disk use
 * with POSIX calls. resolve_path underlies both normalizers, and is_outside_all_roots compares a
 * path as written against roots normalized by normalize_index_path. size_on_disk and
 * app_size_on_disk both sum allocated blocks through walk_sum. They differ in whether a link given
 * as the path is followed, how deep they descend and whether the sums saturate. volume_info and
 * probe_full_disk_access answer records that their write_json overloads lay out as JSON objects.
 */
#include "core/base/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/base/util.h"

namespace qv {

std::optional<std::string> home_folder() {
  // HOME wins when it is set and non-empty. Otherwise the password entry of the real user id is
  // read.
  const char* h = std::getenv("HOME");
  if (h && *h) return std::string(h);
  long n = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the limit is indeterminate, and a 16384-byte buffer is used then.
  std::vector<char> buf(n > 0 ? static_cast<size_t>(n) : 16384);
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir &&
      *out->pw_dir)
    return std::string(out->pw_dir);
  return std::nullopt;
}

std::string home_or_users() { return home_folder().value_or("/Users"); }

std::string app_data_dir() {
  auto home = home_folder();
  // Without a home folder, the data folder is relative to the working folder. Errors from
  // create_directories are ignored, so the path is answered whether or not it exists.
  std::string dir = home ? path_join(path_join(*home, "Library/Application Support"), "Quorvanta")
                         : path_join(".", "Quorvanta");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

Result<std::string> resolve_path(std::string_view p) {
  // A path holding a NUL byte would be cut short by c_str, so it is refused as EINVAL before
  // realpath sees it.
  if (has_nul(p)) return fail(os_error_text(EINVAL));
  std::string s(p);
  // realpath resolves links, "." and "..", and needs the path to exist. It allocates its answer,
  // which is freed after copying.
  char* r = ::realpath(s.c_str(), nullptr);
  if (!r) return fail(os_error_text(errno));
  std::string out(r);
  std::free(r);
  return out;
}

std::string normalize_path(std::string_view p) {
  // Surrounding blanks are trimmed first. A path that cannot be resolved comes back trimmed but
  // otherwise as given.
  std::string trimmed = trim_unicode(p);
  if (auto r = resolve_path(trimmed)) return *r;
  return trimmed;
}

std::string normalize_index_path(std::string_view p) {
  if (auto r = resolve_path(p)) return *r;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return std::string(p);
}

bool is_outside_all_roots(std::string_view path, const std::vector<std::string>& roots) {
  for (const auto& r : roots) {
    // Each root is normalized on every call, while path is taken as written. is_under needs a
    // whole-component match, so "/ab" is not under "/a". An empty root list answers true.
    if (is_under(path, normalize_index_path(r))) return false;
  }
  return true;
}

namespace {

uint64_t file_blocks(const struct stat& st) {
  // st_blocks is counted in 512-byte units, so this is allocated size, not file length.
  return sat_mul(static_cast<uint64_t>(st.st_blocks), 512);
}

// Sums the allocated size of the regular files below the open folder `dirfd`
// (which sits at `depth`), entering folders while depth < max_depth.
// Takes ownership of dirfd. `saturate` picks saturating or plain sums.
void walk_sum(int dirfd, int depth, int max_depth, bool saturate, uint64_t& sum) {
  // On success the DIR takes over dirfd and closedir closes it; on failure the descriptor is
  // closed here.
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a link report itself, so links are neither counted as files nor
    // entered as folders. An entry that cannot be stat-ed is skipped.
    if (::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      uint64_t b = file_blocks(st);
      sum = saturate ? sat_add(sum, b) : sum + b;
    } else if (S_ISDIR(st.st_mode) && depth + 1 < max_depth) {
      int fd = ::openat(::dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) walk_sum(fd, depth + 1, max_depth, saturate, sum);
    }
  }
  ::closedir(d);
}

}  // namespace

uint64_t size_on_disk(std::string_view path) {
  if (has_nul(path)) return 0;
  std::string p(path);
  struct stat st;
  // lstat does not follow a link, so a link given as the path counts 0, as do devices and other
  // non-file, non-folder kinds.
  if (::lstat(p.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return file_blocks(st);
  if (!S_ISDIR(st.st_mode)) return 0;
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t sum = 0;
  walk_sum(fd, 0, 18, true, sum);
  return sum;
}

uint64_t app_size_on_disk(std::string_view path) {
  if (has_nul(path)) return 0;
  std::string p(path);
  struct stat st;
  // stat follows a link, so an app given through a link is measured at its target. Its sums are
  // plain and reach 12 levels, against 18 saturating ones above.
  if (::stat(p.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_blocks) * 512;
  if (!S_ISDIR(st.st_mode)) return 0;
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // the path itself may be a link
  if (fd < 0) return 0;
  uint64_t sum = 0;
  walk_sum(fd, 0, 12, false, sum);
  return sum;
}

void write_json(JsonWriter& w, const VolumeInfo& v) {
  w.begin_object();
  w.field("name", v.name);
  w.field("totalBytes", v.totalBytes);
  w.field("availableBytes", v.availableBytes);
  w.field("usedBytes", v.usedBytes);
  w.end_object();
}

VolumeInfo volume_info(std::string_view path) {
  VolumeInfo v;
  // Every failure answers a VolumeInfo with default values.
  if (has_nul(path)) return v;
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return v;
  struct statvfs vfs;
  if (::statvfs(p.c_str(), &vfs) != 0) return v;
  // f_frsize is the unit of f_blocks and f_bavail. f_bavail counts only space open to ordinary
  // users, so usedBytes also includes reserved blocks: frsize 4096, 1000 blocks and 250 available
  // give 3072000 used.
  const uint64_t frag = vfs.f_frsize;
  v.totalBytes = sat_mul(frag, static_cast<uint64_t>(vfs.f_blocks));
  v.availableBytes = sat_mul(frag, static_cast<uint64_t>(vfs.f_bavail));
  v.usedBytes = v.totalBytes > v.availableBytes ? v.totalBytes - v.availableBytes : 0;
  return v;
}

void write_json(JsonWriter& w, const FdaStatus& s) {
  w.begin_object();
  w.field("hasAccess", s.hasAccess);
  w.field("probePath", s.probePath);
  w.field("guidance", s.guidance);
  w.end_object();
}

FdaStatus probe_full_disk_access() {
  FdaStatus s;
  s.probePath = path_join(home_or_users(), "Library/Mail");
  s.guidance =
      "Quorvanta needs Full Disk Access to scan protected areas such as Mail, Messages, Safari, "
      "and some Library folders. Open System Settings \u2192 Privacy & Security \u2192 Full Disk "
      "Access, enable Quorvanta, then re-scan.";
  struct stat st;
  // Access is judged by whether the Mail folder under the home can be stat-ed or opened. A home
  // without that folder also reads as no access.
  if (::stat(s.probePath.c_str(), &st) == 0) {
    s.hasAccess = true;
  } else if (DIR* d = ::opendir(s.probePath.c_str())) {
    ::closedir(d);
    s.hasAccess = true;
  }
  return s;
}

}  // namespace qv
