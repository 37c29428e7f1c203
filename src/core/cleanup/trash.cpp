#include "core/cleanup/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/cleanup/desktop_trash.h"
#include "core/cleanup/fs_util.h"
#include "core/base/path_text.h"
#include "core/base/paths.h"
#include "core/base/process.h"
#include "core/base/protected_paths.h"
#include "core/base/settings.h"
#include "core/base/util.h"

namespace qv {

void write_json(JsonWriter& w, const TrashFailure& f) {
  w.begin_object();
  w.field("path", f.path);
  w.field("error", f.error);
  w.end_object();
}

std::string applescript_escape(std::string_view path) {
  std::string text = utf8_lossy(path);
  std::string doubled;
  doubled.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\') doubled += "\\\\";
    else doubled.push_back(c);
  }
  std::string out;
  out.reserve(doubled.size() + 8);
  for (char c : doubled) {
    if (c == '"') out += "\\\"";
    else out.push_back(c);
  }
  return out;
}

std::string trash_script(std::string_view path) {
  std::string s;
  s += "\n";
  s += "use framework \"Foundation\"\n";
  s += "use scripting additions\n";
  s += "set fm to current application's NSFileManager's defaultManager()\n";
  s += "set theURL to current application's NSURL's fileURLWithPath:\"" + applescript_escape(path) + "\"\n";
  s += "set {theResult, resultingURL, theError} to fm's trashItemAtURL:theURL resultingItemURL:(reference) "
       "|error|:(reference)\n";
  s += "if theError is not missing value then\n";
  s += "  error (theError's localizedDescription as text)\n";
  s += "end if\n";
  s += "if resultingURL is missing value then\n";
  s += "  return \"\"\n";
  s += "end if\n";
  s += "return (resultingURL's |path|() as text)\n";
  return s;
}

bool is_permission_error(std::string_view text) {
  const std::string l = to_lower_unicode(text);
  for (const char* needle : {"513", "-5000", "afpaccessdenied", "permission", "not permitted", "denied",
                             "nscocoaerrordomain", "full disk access"}) {
    if (l.find(needle) != std::string::npos) return true;
  }
  return false;
}

namespace {

// Stem and extension of a file name: the extension follows the last "."
// unless that dot is the first character.
void split_name(const std::string& name, std::string& stem, std::string& ext, bool& has_ext) {
  auto dot = name.rfind('.');
  has_ext = dot != std::string::npos && dot != 0;
  stem = has_ext ? name.substr(0, dot) : name;
  ext = has_ext ? name.substr(dot + 1) : std::string();
}

bool begins_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

void lookup_wait() {
  int ms = settings().trash_lookup_wait_ms;
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string lookup(const std::string& n, const ClaimedSet& claimed, bool retry) {
  lookup_wait();
  std::string found = locate_in_trash(n, claimed);
  if (found.empty() && retry) {
    lookup_wait();
    found = locate_in_trash(n, claimed);
  }
  return found;
}

bool is_regular_file_following(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether something is at a path, the path itself examined. Only "no such
// entry" and "a component is not a folder" mean that nothing is there; any
// other failure (a folder on the way that may not be searched, say) means
// that the item cannot be examined, and it is not taken for gone.
struct Presence {
  bool there = false;
  int error = 0;  // set when the path could not be examined
};
Presence presence_of(const std::string& path) {
  struct stat st;
  if (has_nul(path)) return {false, EINVAL};
  if (::lstat(path.c_str(), &st) == 0) return {true, 0};
  const int e = errno;
  if (e == ENOENT || e == ENOTDIR) return {false, 0};
  return {false, e};
}

// How one move ended: moved (with its trash path) or the raw error text.
struct MoveOutcome {
  bool moved = false;
  std::string trash_path;
  std::string error;
};

MoveOutcome move_one(const std::string& n, const ClaimedSet& claimed) {
  MoveOutcome m;
  auto cannot_examine = [&](const Presence& p) {
    m.error = os_error_text(p.error);
    return m;
  };
  RunResult r = run_process("osascript", {"-e", trash_script(n)});
  // No file manager to ask (a Linux desktop): the desktop's own Trash takes
  // its place, and its error text is the one reported unless the fallback
  // tool runs.
  std::string desktop_error;
  if (!r.started && desktop_trash_available()) {
    Result<std::string> desk = move_to_desktop_trash(n);
    if (desk) {
      m.moved = true;
      m.trash_path = std::move(*desk);
      return m;
    }
    desktop_error = desk.error();
  }
  if (r.started) {
    std::string out = trim_unicode(utf8_lossy(r.out));
    bool status0 = r.exited && r.exit_code == 0;
    if (status0 && !out.empty()) {
      m.moved = true;
      m.trash_path = out;
      return m;
    }
    const Presence after = presence_of(n);
    if (after.error) return cannot_examine(after);
    if (!after.there) {
      m.moved = true;
      m.trash_path = !out.empty() ? out : lookup(n, claimed, false);
      return m;
    }
  }
  const Presence after = presence_of(n);
  if (after.error) return cannot_examine(after);
  if (!after.there) {
    m.moved = true;
    m.trash_path = lookup(n, claimed, true);
    return m;
  }
  // The script's own error text is not reported: the fallback tool speaks.
  const std::string& tool = settings().trash_tool;
  if (!is_regular_file_following(tool)) {
    m.error = desktop_error.empty() ? "No Trash API available on this Mac" : desktop_error;
    return m;
  }
  RunResult t = run_process(tool, {n});
  if (!t.started) {
    m.error = t.spawn_error;
    return m;
  }
  const Presence after_tool = presence_of(n);
  if ((t.exited && t.exit_code == 0) || (!after_tool.there && !after_tool.error)) {
    m.moved = true;
    m.trash_path = lookup(n, claimed, true);
    return m;
  }
  m.error = trim_unicode(utf8_lossy(t.err));
  if (m.error.empty()) m.error = "trash failed";
  return m;
}

size_t slash_count(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '/')); }

const char kNothingDeletable[] =
    "Nothing deletable to move \u2014 Library Caches/Logs folders themselves cannot be trashed; their "
    "contents were empty or locked.";
const char kBlocked[] =
    "macOS blocked Trash (permission denied). Grant Full Disk Access: System Settings \u2192 Privacy & "
    "Security \u2192 Full Disk Access \u2192 enable Quorvanta, then quit and reopen the app.";

}  // namespace

std::string locate_in_trash(std::string_view normalized, const ClaimedSet& claimed) {
  // The candidates are built from the name's own bytes, so that an item
  // whose name is not UTF-8 is found where it landed; the listing compares
  // names as text and answers the entry under its own bytes.
  auto raw_name = last_component(normalized);
  if (!raw_name) return {};
  const std::string bytes(*raw_name);
  auto home = home_folder();
  if (!home) return {};
  const std::string trash = path_join(*home, ".Trash");

  std::string stem, ext;
  bool has_ext = false;
  split_name(bytes, stem, ext, has_ext);

  auto try_candidate = [&](const std::string& candidate, std::string& found) {
    std::string p = path_join(trash, candidate);
    if (claimed.count(p)) return false;
    if (!exists_nofollow(p)) return false;
    found = std::move(p);
    return true;
  };
  std::string found;
  if (try_candidate(bytes, found)) return found;
  for (int k = 2; k <= 40; ++k) {
    if (try_candidate(fmt::format("{} {}", bytes, k), found)) return found;
    if (has_ext && try_candidate(fmt::format("{} {}.{}", stem, k, ext), found)) return found;
  }
  const std::string name = utf8_lossy(bytes);
  split_name(name, stem, ext, has_ext);

  DIR* d = has_nul(trash) ? nullptr : ::opendir(trash.c_str());
  if (!d) return {};
  // Claims are compared by entry name, so that an entry costs no path text
  // unless it wins.
  const std::string trash_slash = path_join(trash, "");
  std::unordered_set<std::string_view> claimed_names;
  for (const auto& c : claimed)
    if (c.size() > trash_slash.size() && c.compare(0, trash_slash.size(), trash_slash) == 0)
      claimed_names.insert(std::string_view(c).substr(trash_slash.size()));
  auto matches = [&](std::string_view entry) {
    if (!begins_with(entry, stem)) return false;
    if (entry.size() > stem.size() && entry[stem.size()] == ' ') return true;  // "stem "
    if (!begins_with(entry, name)) return false;
    if (entry.size() == name.size()) return true;
    const char next = entry[name.size()];
    return next == ' ' || next == '.';
  };
  struct timespec best_time {};
  std::string best_name;
  bool have_best = false;
  std::string lossy;
  while (dirent* e = ::readdir(d)) {
    const std::string_view raw(e->d_name);
    std::string_view entry = raw;
    if (entry == "." || entry == "..") continue;
    if (!is_ascii(entry)) {
      lossy = utf8_lossy(entry);
      entry = lossy;
    }
    if (!matches(entry) || claimed_names.count(raw)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const struct timespec& t = st.st_mtim;
    if (!have_best || t.tv_sec > best_time.tv_sec || (t.tv_sec == best_time.tv_sec && t.tv_nsec > best_time.tv_nsec)) {
      best_time = t;
      best_name.assign(raw);
      have_best = true;
    }
  }
  ::closedir(d);
  return have_best ? path_join(trash, best_name) : std::string();
}

Result<void> check_trash_path_text(std::string_view path) {
  const std::string t = trim_unicode(path);
  if (t.empty() || has_nul(t)) return Result<void>::fail(fmt::format("Invalid path: {}", path));
  if (t.front() != '/') return Result<void>::fail(fmt::format("Path must be absolute: {}", path));
  if (t.find("/../") != std::string::npos || t.ends_with("/..")) return Result<void>::fail(fmt::format("Invalid path: {}", path));
  return Result<void>::success();
}

Result<TrashRun> trash_paths(const std::vector<std::string>& paths, TrashWatch* watch) {
  std::vector<std::string> list;
  for (const auto& p : paths) {
    if (is_caches_or_logs_root(p)) {
      for (auto& child : list_cleanable_children(p)) list.push_back(std::move(child));
    } else {
      list.push_back(p);
    }
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  list.erase(std::remove_if(list.begin(), list.end(), [](const std::string& p) { return is_caches_or_logs_root(p); }),
             list.end());
  if (list.empty()) return Result<TrashRun>::fail(kNothingDeletable);
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string& a, const std::string& b) { return slash_count(a) > slash_count(b); });

  TrashRun run;
  ClaimedSet claimed;
  size_t permission_failures = 0;
  if (watch) watch->planned(list);
  for (size_t index = 0; index < list.size(); ++index) {
    const std::string& p = list[index];
    if (auto checked = check_trash_path_text(p); !checked) {
      run.failures.push_back({p, checked.error()});
      continue;
    }
    const std::string n = normalize_path(trim_unicode(p));
    if (is_protected_path(n)) {
      run.failures.push_back({p, fmt::format("Protected path cannot be trashed: {}", n)});
      continue;
    }

    // Nothing there to move: it leaves the staged set and the index, but no
    // Trash entry is ever attributed to it. An item that cannot be examined
    // is not gone: it fails with the system's text. Nor is a path that holds
    // U+FFFD and names nothing: it is most likely the repaired text of a name
    // that is not UTF-8, whose entry is still there under its own bytes (its
    // failure, like a refusal above, is not a permission failure).
    const Presence before = presence_of(n);
    if (!before.there && !before.error && n.find("\xEF\xBF\xBD") != std::string::npos) {
      run.failures.push_back({n, fmt::format("Path not found: {}", n)});
      continue;
    }
    MoveOutcome m;
    if (before.error) m.error = os_error_text(before.error);
    else if (!before.there) {
      run.moved.push_back(n);
      continue;
    } else {
      if (watch) watch->before_move(index, n);
      m = move_one(n, claimed);
      if (watch) watch->after_move(index, m.moved, m.trash_path);
    }
    if (m.moved) {
      if (!m.trash_path.empty()) claimed.insert(m.trash_path);
      run.pairs.push_back({n, m.trash_path});
      run.moved.push_back(n);
      continue;
    }
    std::string message;
    if (is_permission_error(m.error)) {
      message = probe_full_disk_access().hasAccess
                    ? "Permission denied or item locked by macOS."
                    : "Permission denied \u2014 grant Full Disk Access to Quorvanta, then try again.";
      ++permission_failures;
    } else {
      message = trim_unicode(m.error);
    }
    run.failures.push_back({n, std::move(message)});
  }

  if (run.moved.empty() && permission_failures > 0 && !probe_full_disk_access().hasAccess)
    return Result<TrashRun>::fail(kBlocked);
  return run;
}

}  // namespace qv
