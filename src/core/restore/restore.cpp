#include "core/restore/restore.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>

#include <fmt/format.h>

#include "core/activity.h"
#include "core/cleanup/fs_util.h"
#include "core/cleanup/restore_store.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/protected_paths.h"
#include "core/util.h"

namespace qv {

void write_json(JsonWriter& w, const RestoreResult& r) {
  w.begin_object();
  w.field("batchId", r.batchId);
  w.field("restored", r.restored);
  w.key("failed");
  write_trash_failures(w, r.failed);
  w.end_object();
}

RestoreSeams& restore_seams() {
  static RestoreSeams s;
  return s;
}

std::string move_back_script(std::string_view source, std::string_view destination) {
  std::string s;
  s += "\n";
  s += "use framework \"Foundation\"\n";
  s += "use scripting additions\n";
  s += "set fm to current application's NSFileManager's defaultManager()\n";
  s += "set srcURL to current application's NSURL's fileURLWithPath:\"" + applescript_escape(source) + "\"\n";
  s += "set dstURL to current application's NSURL's fileURLWithPath:\"" + applescript_escape(destination) + "\"\n";
  s += "set {ok, theError} to fm's moveItemAtURL:srcURL toURL:dstURL |error|:(reference)\n";
  s += "if theError is not missing value then error (theError's localizedDescription as text)\n";
  s += "return ok as boolean\n";
  return s;
}

namespace {

const char kNotInTrash[] = "Item no longer in Trash (emptied, renamed, or never recorded).";
const char kPermission[] =
    "Permission denied moving out of Trash \u2014 grant Full Disk Access to Quorvanta, then try Restore again.";

// Creates a folder and its missing ancestors (mode 0777 before the umask).
// Answers 0 or the errno of the first failure.
int make_dirs(const std::string& path) {
  if (path.empty()) return 0;
  std::string partial;
  size_t i = 0;
  while (i <= path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    i = next + 1;
    if (partial.empty()) continue;  // the leading "/"
    if (::mkdir(partial.c_str(), 0777) != 0) {
      int e = errno;
      struct stat st;
      if (e == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return e;
    }
  }
  return 0;
}

// The folder that holds an absolute path ("/" for "/a"); nothing for "/".
std::optional<std::string> parent_of(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return std::nullopt;
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  return std::string(p.substr(0, slash));
}

// A restore target: absolute, no "." or ".." pieces, no NUL, not protected.
bool acceptable_target(const std::string& o) {
  if (o.empty() || o.front() != '/' || has_nul(o)) return false;
  size_t i = 0;
  while (i < o.size()) {
    size_t next = o.find('/', i);
    if (next == std::string::npos) next = o.size();
    std::string_view piece(o.data() + i, next - i);
    if (piece == "." || piece == "..") return false;
    i = next + 1;
  }
  return !is_protected_path(o);
}

// A restore source: an entry directly inside the user's Trash.
bool inside_user_trash(const std::string& s) {
  auto home = home_folder();
  if (!home || has_nul(s)) return false;
  const std::string prefix = path_join(*home, ".Trash") + "/";
  if (s.size() <= prefix.size() || s.compare(0, prefix.size(), prefix) != 0) return false;
  std::string_view rest(s.data() + prefix.size(), s.size() - prefix.size());
  return rest.find('/') == std::string_view::npos && rest != "." && rest != "..";
}

// Copies one regular file with its permission bits and times; a clone where
// the volume can make one. A half-written copy is removed again.
std::optional<std::string> copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return os_error_text(errno);
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int e = errno;
    ::close(in);
    return os_error_text(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return std::string("the source path is not a regular file");
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return os_error_text(e);
  }
  int err = 0;
  if (::ioctl(out, FICLONE, in) != 0) {
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (n == 0) break;
      ssize_t off = 0;
      while (off < n) {
        ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
        if (w < 0) {
          if (errno == EINTR) continue;
          err = errno;
          break;
        }
        off += w;
      }
      if (err) break;
    }
  }
  if (!err) {
    (void)::fchown(out, st.st_uid, st.st_gid);  // only possible for a privileged user
    if (::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  }
  if (!err) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) err = errno;
  }
  if (::close(out) != 0 && !err) err = errno;
  ::close(in);
  if (err) {
    ::unlink(to.c_str());
    return os_error_text(err);
  }
  return std::nullopt;
}

// Makes a link at `to` with the same target as the link `from`.
std::optional<std::string> copy_link(const std::string& from, const std::string& to) {
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
  if (n < 0) return os_error_text(errno);
  target.resize(static_cast<size_t>(n));
  if (::symlink(target.c_str(), to.c_str()) != 0) return os_error_text(errno);
  return std::nullopt;
}

std::optional<std::string> remove_tree(const std::string& path) {
  if (auto& seam = restore_seams().remove_tree) return seam(path);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return os_error_text(ec.value());
  return std::nullopt;
}

int do_rename(const std::string& from, const std::string& to) {
  if (auto& seam = restore_seams().rename) return seam(from, to);
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The third way: copy the item back, then remove the Trash copy.
std::optional<std::string> copy_then_remove(const std::string& s, const std::string& o) {
  struct stat st;
  if (::lstat(s.c_str(), &st) != 0) return os_error_text(errno);
  std::optional<std::string> err;
  if (S_ISLNK(st.st_mode)) {
    err = copy_link(s, o);
    if (!err && ::unlink(s.c_str()) != 0) err = os_error_text(errno);
  } else if (S_ISDIR(st.st_mode)) {
    err = copy_tree(s, o);
    if (!err) err = remove_tree(s);
  } else {
    err = copy_file(s, o);
    if (!err) err = remove_tree(s);
  }
  return err;
}

std::string reword_copy_error(const std::string& e) {
  const std::string l = to_lower_unicode(e);
  for (const char* needle : {"permission", "not permitted", "denied", "513", "operation not permitted"})
    if (l.find(needle) != std::string::npos) return kPermission;
  return e;
}

// Where an item is in the Trash, claimed for it; empty when it cannot be
// found there (or its record is not acceptable).
std::string find_source(const RestorableItem& item, ClaimedSet& claimed) {
  const std::string& o = item.originalPath;
  if (!acceptable_target(o)) return {};

  std::string s;
  if (!item.trashPath.empty()) {
    if (!inside_user_trash(item.trashPath)) return {};
    if (exists_nofollow(item.trashPath) && !claimed.count(item.trashPath)) s = item.trashPath;
  }
  if (s.empty()) s = locate_in_trash(o, claimed);
  if (!s.empty()) claimed.insert(s);
  return s;
}

// One item back from its Trash entry `s` to its original path; nothing when
// it came back.
std::optional<std::string> restore_item(const RestorableItem& item, const std::string& s) {
  const std::string& o = item.originalPath;
  if (s.empty()) return std::string(kNotInTrash);
  if (!exists_nofollow(s)) return std::string("Item no longer in Trash (emptied or moved).");
  if (auto parent = parent_of(o)) {
    if (int e = make_dirs(*parent)) return fmt::format("Could not recreate folder {}: {}", *parent, os_error_text(e));
  }
  if (exists_nofollow(o))
    return fmt::format("Original path already exists: {}. Rename or move it, then restore again.", o);

  if (do_rename(s, o) == 0) return std::nullopt;

  RunResult r = run_process("osascript", {"-e", move_back_script(s, o)});
  if (r.started && r.exited && r.exit_code == 0 && exists_nofollow(o)) return std::nullopt;

  if (auto err = copy_then_remove(s, o)) return reword_copy_error(*err);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> copy_tree(const std::string& source, const std::string& destination) {
  if (int e = make_dirs(destination)) return os_error_text(e);
  DIR* d = ::opendir(source.c_str());
  if (!d) return os_error_text(errno);
  std::optional<std::string> err;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) err = os_error_text(errno);
      break;
    }
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    const std::string from = path_join(source, n);
    const std::string to = path_join(destination, n);
    struct stat st;
    bool known = ::lstat(from.c_str(), &st) == 0;
    if (known && S_ISDIR(st.st_mode)) err = copy_tree(from, to);
    else if (known && S_ISLNK(st.st_mode)) err = copy_link(from, to);
    else err = copy_file(from, to);
    if (err) break;
  }
  ::closedir(d);
  return err;
}

Result<RestoreResult> restore_cleanup(const std::optional<std::string>& batch_id) {
  Store store = load_restore_store();
  size_t index = store.batches.size();
  if (batch_id) {
    for (size_t i = 0; i < store.batches.size(); ++i)
      if (store.batches[i].id == *batch_id) {
        index = i;
        break;
      }
    if (index == store.batches.size()) return Result<RestoreResult>::fail("Cleanup batch not found");
    if (store.batches[index].restored) return Result<RestoreResult>::fail("This cleanup was already restored.");
  } else {
    for (size_t i = 0; i < store.batches.size(); ++i)
      if (!store.batches[i].restored && !store.batches[i].items.empty()) {
        index = i;
        break;
      }
    if (index == store.batches.size())
      return Result<RestoreResult>::fail("Nothing to restore \u2014 no recent Quorvanta cleanup in Trash.");
  }

  CleanupBatch& batch = store.batches[index];
  const std::vector<RestorableItem> items = batch.items;
  RestoreResult result;
  result.batchId = batch.id;
  // Every item's Trash entry is found first, in the batch's order, so the
  // lookups by name pair entries and items as they were trashed.
  std::vector<std::string> sources(items.size());
  ClaimedSet claimed;
  for (size_t i = 0; i < items.size(); ++i) sources[i] = find_source(items[i], claimed);
  // Items moved deepest first; they come back shallowest first (stored order
  // among equals), so a folder is back before the items that were moved out
  // of it return into it.
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto depth = [&](size_t i) { return std::count(items[i].originalPath.begin(), items[i].originalPath.end(), '/'); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth(a) < depth(b); });
  std::vector<std::optional<std::string>> errors(items.size());
  for (size_t i : order) errors[i] = restore_item(items[i], sources[i]);
  std::vector<RestorableItem> kept;  // the failed items, by position
  for (size_t i = 0; i < items.size(); ++i) {
    if (errors[i]) {
      result.failed.push_back({items[i].originalPath, *errors[i]});
      kept.push_back(items[i]);
    } else {
      result.restored.push_back(items[i].originalPath);
    }
  }

  uint64_t count = static_cast<uint64_t>(batch.restoredCount) + result.restored.size();
  batch.restoredCount = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
  batch.items = std::move(kept);
  if (batch.items.empty()) batch.restored = true;
  if (auto saved = save_restore_store(store); !saved) return Result<RestoreResult>::fail(saved.error());

  record_activity("restore", "Restored from Trash",
                  fmt::format("{} restored \u00b7 {} failed", result.restored.size(), result.failed.size()), 0);
  return result;
}

}  // namespace qv
