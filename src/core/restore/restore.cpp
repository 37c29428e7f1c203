#include "core/restore/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/activity.h"
#include "core/cleanup/desktop_trash.h"
#include "core/cleanup/fs_util.h"
#include "core/cleanup/restore_store.h"
#include "core/base/path_text.h"
#include "core/base/paths.h"
#include "core/base/process.h"
#include "core/base/protected_paths.h"
#include "core/restore/file_clone.h"
#include "core/restore/no_replace_rename.h"
#include "core/base/unique_fd.h"
#include "core/base/util.h"

namespace qv {

void write_json(JsonWriter& w, const RestoreResult& r) {
  w.begin_object();
  w.field("batchId", r.batchId);
  w.field("restored", r.restored);
  w.key("failed");
  write_json(w, r.failed);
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


// Folders are opened only to work below them: without needing permission to
// read them where the system allows it.
#ifdef O_PATH
constexpr int kFolderOnly = O_PATH;
#else
constexpr int kFolderOnly = O_RDONLY;
#endif

bool is_dir_following(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute path split where the file system stops: `existing` is its
// longest leading part that is a folder now (links followed), `missing` the
// components below it that are not there yet. The path's last component is
// never part of `existing`.
struct SplitPath {
  std::string existing = "/";
  std::vector<std::string> missing;
};
SplitPath split_at_existing(std::string_view path, bool last_is_target) {
  SplitPath out;
  const std::vector<std::string_view> comps = path_components(path);
  size_t i = 0;
  const size_t walk = last_is_target && !comps.empty() ? comps.size() - 1 : comps.size();
  for (; i < walk; ++i) {
    std::string next = path_join(out.existing, comps[i]);
    if (!is_dir_following(next)) break;
    out.existing = std::move(next);
  }
  for (; i < comps.size(); ++i) out.missing.emplace_back(comps[i]);
  return out;
}

// Where a restore target really lands: its nearest existing folder as the
// file system resolves it (through any link on the way), with the missing
// components below it. Fails when that folder cannot be resolved.
Result<std::string> resolved_target(std::string_view path) {
  SplitPath split = split_at_existing(path, true);
  QV_TRY(std::string out, resolve_path(split.existing));
  for (const auto& c : split.missing) out = path_join(out, c);
  return out;
}

// Opens the folder `path`, creating what is missing of it one component at a
// time below its nearest existing folder (mode 0777 before the umask).
// Created components are entered without following links, so that nothing
// put in their place sends the rest of the path elsewhere. Answers the open
// folder, or the system's text of the first failure.
Result<UniqueFd> open_or_make_folder(const std::string& path) {
  SplitPath split = split_at_existing(path, false);
  UniqueFd dir(::open(split.existing.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(os_error_text(errno));
  for (const auto& c : split.missing) {
    if (::mkdirat(dir.get(), c.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    UniqueFd next(::openat(dir.get(), c.c_str(), kFolderOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // Something that is not a folder stands where the folder should be.
      return fail(os_error_text((errno == ENOTDIR || errno == ELOOP) ? EEXIST : errno));
    }
    dir = std::move(next);
  }
  return dir;
}

// A restore target: absolute, no "." or ".." pieces, no NUL, and protected
// neither as written, nor with repeated "/" collapsed, nor where it really
// lands once its nearest existing folder is resolved (a link on the way to
// a system folder must not lead there).
bool acceptable_target(const std::string& o) {
  if (o.empty() || o.front() != '/' || has_nul(o)) return false;
  for (std::string_view piece : path_pieces(o))
    if (piece == "." || piece == "..") return false;
  if (is_protected_path(o)) return false;
  const std::string collapsed = collapse_slashes(o);
  if (is_protected_path(collapsed)) return false;
  auto landing = resolved_target(collapsed);
  return landing && !is_protected_path(*landing);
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
Result<void> copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return fail(os_error_text(errno));
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int e = errno;
    ::close(in);
    return fail(os_error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return fail("the source path is not a regular file");
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return fail(os_error_text(e));
  }
  int err = 0;
  if (!clone_file_contents(out, in)) {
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
    return fail(os_error_text(err));
  }
  return {};
}

// Makes a link at `to` with the same target as the link `from`.
Result<void> copy_link(const std::string& from, const std::string& to) {
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
  if (n < 0) return fail(os_error_text(errno));
  target.resize(static_cast<size_t>(n));
  if (::symlink(target.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

Result<void> remove_tree(const std::string& path) {
  if (auto& seam = restore_seams().remove_tree) return seam(path);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

// Renames into the open target folder, so that the checked folder is the one
// that receives the item, and never over anything that has appeared there
// since the check (EEXIST).
std::error_code do_rename(const std::string& from, const std::string& to, int to_dir, const std::string& to_name) {
  if (auto& seam = restore_seams().before_rename) seam(to);
  if (auto& seam = restore_seams().rename) return seam(from, to);
  return rename_no_replace(AT_FDCWD, from.c_str(), to_dir, to_name.c_str());
}

// The third way: copy the item back, then remove the Trash copy.
Result<void> copy_then_remove(const std::string& s, const std::string& o) {
  struct stat st;
  if (::lstat(s.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (S_ISLNK(st.st_mode)) {
    QV_RETURN_IF_ERROR(copy_link(s, o));
    if (::unlink(s.c_str()) != 0) return fail(os_error_text(errno));
    return {};
  }
  QV_RETURN_IF_ERROR(S_ISDIR(st.st_mode) ? copy_tree(s, o) : copy_file(s, o));
  return remove_tree(s);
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
    if (!inside_user_trash(item.trashPath) && !in_desktop_trash(item.trashPath)) return {};
    if (exists_nofollow(item.trashPath) && !claimed.count(item.trashPath)) s = item.trashPath;
  }
  if (s.empty()) s = locate_in_trash(o, claimed);
  if (!s.empty()) claimed.insert(s);
  return s;
}

// One item back from its Trash entry `s` to its original path.
Result<void> restore_item(const RestorableItem& item, const std::string& s) {
  const std::string& o = item.originalPath;
  if (s.empty()) return fail(kNotInTrash);
  if (!exists_nofollow(s)) return fail("Item no longer in Trash (emptied or moved).");
  // Checked again now: an item restored before this one may have put a link
  // on the way.
  if (!acceptable_target(o)) return fail(kNotInTrash);
  const auto parent = parent_path(o);
  const auto last = last_component(o);
  if (!parent || !last) return fail(kNotInTrash);
  const std::string name(*last);
  Result<UniqueFd> folder = open_or_make_folder(*parent);
  if (!folder) return fail(fmt::format("Could not recreate folder {}: {}", *parent, folder.error()));
  auto taken = [&] {
    return fail(fmt::format("Original path already exists: {}. Rename or move it, then restore again.", o));
  };
  struct stat st;
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return taken();

  const std::error_code renamed = do_rename(s, o, folder->get(), name);
  if (!renamed) return {};
  if (renamed == std::errc::file_exists) return taken();  // it appeared after the check

  RunResult r = run_process("osascript", {"-e", move_back_script(s, o)});
  if (r.started && r.exited && r.exit_code == 0 && exists_nofollow(o)) return {};

  if (auto copied = copy_then_remove(s, o); !copied) return fail(reword_copy_error(copied.error()));
  return {};
}

}  // namespace

Result<void> copy_tree(const std::string& source, const std::string& destination) {
  QV_RETURN_IF_ERROR(open_or_make_folder(destination));
  DIR* d = ::opendir(source.c_str());
  if (!d) return fail(os_error_text(errno));
  Result<void> copied;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) copied = fail(os_error_text(errno));
      break;
    }
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    const std::string from = path_join(source, n);
    const std::string to = path_join(destination, n);
    struct stat st;
    bool known = ::lstat(from.c_str(), &st) == 0;
    if (known && S_ISDIR(st.st_mode)) copied = copy_tree(from, to);
    else if (known && S_ISLNK(st.st_mode)) copied = copy_link(from, to);
    else copied = copy_file(from, to);
    if (!copied) break;
  }
  ::closedir(d);
  return copied;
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

  const CleanupBatch& batch = store.batches[index];
  const std::vector<RestorableItem> items = batch.items;
  BatchJournal journal = BatchJournal::for_batch_at(store, index);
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
  // The batch as the disk stands: every item not back (yet), in stored order.
  // The items that came back are taken out of the file as they come, one
  // save for the journal's stretch of them (each one, for a file of ordinary
  // size); an item whose restore failed stays, with its recorded Trash path.
  std::vector<Result<void>> outcomes(items.size());
  std::vector<bool> back(items.size(), false);
  size_t back_count = 0;
  auto standing = [&] {
    CleanupBatch b = batch;
    b.items.clear();
    for (size_t i = 0; i < items.size(); ++i)
      if (!back[i]) b.items.push_back(items[i]);
    const uint64_t count = static_cast<uint64_t>(batch.restoredCount) + back_count;
    b.restoredCount = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    if (b.items.empty()) b.restored = true;
    return b;
  };
  size_t unsaved = 0;
  for (size_t i : order) {
    outcomes[i] = restore_item(items[i], sources[i]);
    if (!outcomes[i]) continue;
    // Back out of a desktop Trash: the desktop stops listing it.
    forget_desktop_trash_entry(sources[i]);
    back[i] = true;
    ++back_count;
    if (++unsaved < journal.stretch()) continue;
    unsaved = 0;
    (void)journal.save(standing());  // the save after the last item tells
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (!outcomes[i]) result.failed.push_back({items[i].originalPath, outcomes[i].error()});
    else result.restored.push_back(items[i].originalPath);
  }
  QV_RETURN_IF_ERROR(journal.save(standing()));

  record_activity("restore", "Restored from Trash",
                  fmt::format("{} restored \u00b7 {} failed", result.restored.size(), result.failed.size()), 0);
  return result;
}

}  // namespace qv
