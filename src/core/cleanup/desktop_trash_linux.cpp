#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "core/cleanup/desktop_trash.h"
#include "core/base/path_text.h"
#include "core/base/paths.h"
#include "core/base/unique_fd.h"
#include "core/base/util.h"

namespace qv {

DesktopTrashSeams& desktop_trash_seams() {
  static DesktopTrashSeams s;
  return s;
}

bool desktop_trash_available() { return true; }

namespace {

// Gives up looking for a free name after this many tries.
constexpr int kMaxNameTries = 100000;


std::string uid_text() { return std::to_string(static_cast<unsigned long>(::getuid())); }

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; nothing without either.
std::optional<std::string> home_trash_dir() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && x[0] == '/') return path_join(x, "Trash");
  auto home = home_folder();
  if (!home) return std::nullopt;
  return path_join(*home, ".local/share/Trash");
}

std::optional<std::string> forced_top(const std::string& path) {
  if (auto& seam = desktop_trash_seams().volume_top) return seam(path);
  return std::nullopt;
}

std::string real_volume_top(const std::string& path) {
  struct stat st;
  if (has_nul(path) || ::lstat(path.c_str(), &st) != 0) return {};
  const dev_t dev = st.st_dev;
  std::string cur = path;
  for (;;) {
    auto parent = parent_path(cur);
    if (!parent || parent->empty()) break;
    struct stat pst;
    if (::stat(parent->c_str(), &pst) != 0 || pst.st_dev != dev) break;
    cur = std::move(*parent);
  }
  return cur;
}

// The device of the nearest folder of `path` that exists (links followed).
std::optional<dev_t> device_on_the_way(std::string path) {
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    if (errno != ENOENT) return std::nullopt;
    auto parent = parent_path(path);
    if (!parent || parent->empty()) return std::nullopt;
    path = std::move(*parent);
  }
}

// Makes the folder and its missing ancestors (mode 0700, as the desktop's
// data folders are made). Answers 0 or the errno of the failure.
int make_folders(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  if (auto parent = parent_path(path); parent && !parent->empty())
    if (int e = make_folders(*parent)) return e;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// The files and info folders of one Trash, open.
struct TrashFolders {
  std::string root;
  UniqueFd files, info;
};

Result<TrashFolders> open_trash(const std::string& root, bool follow_root) {
  auto cannot = [&](int e) {
    return fail(fmt::format("Could not make the Trash folder {}: {}", root, os_error_text(e)));
  };
  UniqueFd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (follow_root ? 0 : O_NOFOLLOW)));
  if (dir.get() < 0) return cannot(errno);
  TrashFolders t;
  t.root = root;
  for (const char* sub : {"files", "info"}) {
    if (::mkdirat(dir.get(), sub, 0700) != 0 && errno != EEXIST) return cannot(errno);
    UniqueFd fd(::openat(dir.get(), sub, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return cannot(errno);
    (sub[0] == 'f' ? t.files : t.info) = std::move(fd);
  }
  return t;
}

// The home Trash, made when missing.
Result<TrashFolders> home_trash() {
  auto root = home_trash_dir();
  if (!root) return fail("There is no home folder for the Trash.");
  if (int e = make_folders(*root))
    return fail(fmt::format("Could not make the Trash folder {}: {}", *root, os_error_text(e)));
  return open_trash(*root, true);
}

// $top/.Trash-$uid, made when missing; refused unless it is a folder (not a
// link) of the user's.
Result<TrashFolders> volume_trash(const std::string& top) {
  const std::string root = path_join(top, ".Trash-" + uid_text());
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(fmt::format("Could not make the Trash folder {}: {}", root, os_error_text(errno)));
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0)
    return fail(fmt::format("Could not make the Trash folder {}: {}", root, os_error_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return fail(fmt::format("The Trash folder {} is not a folder of yours.", root));
  return open_trash(root, false);
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  ::tzset();
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// "a.txt", then "a 2.txt", "a 3.txt", ...; "notes 2" for a name without an
// extension (a leading dot does not start one).
std::string candidate(const std::string& name, int k) {
  if (k == 1) return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} {}", name, k);
  return fmt::format("{} {}{}", name.substr(0, dot), k, name.substr(dot));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Renames without replacing anything that appeared at the target.
int rename_into(const std::string& from, const TrashFolders& t, const std::string& name) {
  if (auto& seam = desktop_trash_seams().rename) return seam(from, path_join(path_join(t.root, "files"), name));
  if (::renameat2(AT_FDCWD, from.c_str(), t.files.get(), name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: the name was found free just before.
  return ::renameat(AT_FDCWD, from.c_str(), t.files.get(), name.c_str()) == 0 ? 0 : errno;
}

// Splits an entry of a files folder into its Trash folder and its name.
struct EntryParts {
  std::string root;
  std::string name;
};
std::optional<EntryParts> entry_parts(const std::string& path) {
  if (path.empty() || path[0] != '/' || has_nul(path)) return std::nullopt;
  const size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::string_view dir(path.data(), slash);
  if (!dir.ends_with("/files")) return std::nullopt;
  std::string root(dir.substr(0, dir.size() - 6));
  if (root.empty()) return std::nullopt;
  return EntryParts{std::move(root), std::move(name)};
}

}  // namespace

std::string volume_top(const std::string& path) {
  if (auto forced = forced_top(path)) return *forced;
  return real_volume_top(path);
}

Result<std::string> move_to_desktop_trash(const std::string& path) {
  struct stat st;
  if (has_nul(path)) return fail(os_error_text(EINVAL));
  if (::lstat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  const auto raw_name = last_component(path);
  if (!raw_name) return fail(os_error_text(EINVAL));
  const std::string name(*raw_name);

  // The home Trash for items on its file system, the volume's own for items
  // known to lie elsewhere. A home Trash that cannot be examined is still
  // the one asked, so that its failure is what the user reads.
  std::optional<std::string> top = forced_top(path);
  if (!top) {
    auto home_root = home_trash_dir();
    auto home_dev = home_root ? device_on_the_way(*home_root) : std::nullopt;
    if (home_dev && *home_dev != st.st_dev) {
      top = real_volume_top(path);
      if (top->empty()) return fail(os_error_text(EINVAL));
    }
  }
  Result<TrashFolders> trash = top ? volume_trash(*top) : home_trash();
  if (!trash) return fail(trash.error());

  std::string original = path;
  if (top) {
    // Relative to the top of the volume.
    original = *top == "/" ? path.substr(1) : path.substr(std::min(path.size(), top->size() + 1));
  }
  const std::string info_text = "[Trash Info]\nPath=" + percent_encode_path(original) +
                                "\nDeletionDate=" + deletion_date() + "\n";

  for (int k = 1; k <= kMaxNameTries; ++k) {
    const std::string cand = candidate(name, k);
    const std::string info_name = cand + ".trashinfo";
    UniqueFd info(::openat(trash->info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (info.get() < 0) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    auto drop_info = [&] { ::unlinkat(trash->info.get(), info_name.c_str(), 0); };
    // An entry without an info file: not ours to replace.
    struct stat taken;
    if (::fstatat(trash->files.get(), cand.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
      drop_info();
      continue;
    }
    int err = write_all(info.get(), info_text) ? 0 : errno;
    if (::close(info.release()) != 0 && !err) err = errno;
    if (err) {
      drop_info();
      return fail(os_error_text(err));
    }
    const int moved = rename_into(path, *trash, cand);
    if (moved == 0) return path_join(path_join(trash->root, "files"), cand);
    drop_info();
    if (moved == EEXIST) continue;  // taken since it was found free
    return fail(os_error_text(moved));
  }
  return fail(fmt::format("No free name in the Trash folder {}", trash->root));
}

bool in_desktop_trash(const std::string& path) {
  auto parts = entry_parts(path);
  if (!parts) return false;
  if (auto home_root = home_trash_dir(); home_root && *home_root == parts->root) return true;
  const auto last = last_component(parts->root);
  if (!last || *last != ".Trash-" + uid_text()) return false;
  auto top = parent_path(parts->root);
  return top && !top->empty() && volume_top(*top) == *top;
}

void forget_desktop_trash_entry(const std::string& path) {
  if (!in_desktop_trash(path)) return;
  auto parts = entry_parts(path);
  const std::string info = path_join(path_join(parts->root, "info"), parts->name + ".trashinfo");
  ::unlink(info.c_str());
}

}  // namespace qv
