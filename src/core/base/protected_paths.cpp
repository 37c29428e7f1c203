/*
 * Decides which paths the program must never stage, trash or offer, and lists the removable
 * entries of a folder. Every check first brings the path to user form with normalize_path and
 * compares it with the home folder in up to two forms (as given and as resolved), so one home can
 * be written or reached in different ways and still match. is_protected_path runs through fixed
 * folders, system subtrees, the platform's own list, the home and cloud-documents folders and
 * security-agent temp folders in turn. list_cleanable_children applies the same test to each entry
 * of a folder.
 */
#include "core/base/protected_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/base/path_text.h"
#include "core/base/paths.h"
#include "core/base/system_folders.h"
#include "core/base/util.h"

namespace qv {

namespace {

// A plain byte prefix test; no case folding or path rules.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The home folder in the forms a path is compared against: as given (without
// a trailing "/") and as the file system resolves it, so that a HOME written
// with a trailing "/" or reached through a link still matches resolved paths.
std::vector<std::string> home_forms() {
  std::string given = home_or_users();
  std::vector<std::string> out;
  // Trailing slashes are stripped but a lone "/" is kept: "/Users/me/" becomes "/Users/me", "/"
  // stays "/".
  std::string stripped = given;
  while (stripped.size() > 1 && stripped.back() == '/') stripped.pop_back();
  out.push_back(stripped);
  // The resolved form is added only when it differs, so the list holds one or two entries.
  if (auto r = resolve_path(given); r && *r != stripped) out.push_back(*r);
  return out;
}

// Exact equality only, so `p` must already be in user form; anything inside Caches or Logs does
// not match here.
bool is_caches_or_logs_root_normalized(std::string_view p, const std::vector<std::string>& homes) {
  for (const auto& h : homes) {
    if (p == path_join(path_join(h, "Library"), "Caches") || p == path_join(path_join(h, "Library"), "Logs"))
      return true;
  }
  return false;
}

// Matched exactly: these folders themselves are protected by this list, not what lies inside them.
constexpr std::array<std::string_view, 17> kFixedFolders = {
    "/",        "/bin",         "/usr",          "/etc",           "/dev",           "/opt",
    "/sbin",    "/Users",       "/System",       "/Library",       "/Volumes",       "/private",
    "/private/etc", "/Applications", "/opt/homebrew", "/private/var/db", "/private/var/root",
};

// The trailing "/" keeps a sibling such as "/usrlocal" from matching "/usr/", and leaves each
// folder itself to the exact list.
constexpr std::array<std::string_view, 9> kSystemSubtrees = {
    "/System/",       "/bin/",           "/sbin/",
    "/usr/",          "/private/etc/",   "/private/var/db/",
    "/private/var/root/", "/Library/Keychains/", "/Library/Extensions/",
};

// A path at or directly below the cloud documents folder, or a container's
// Documents folder.
bool is_cloud_documents(std::string_view p, std::string_view home) {
  std::string c = std::string(home) + "/Library/Mobile Documents";
  if (p == c) return true;
  if (!is_under(p, c)) return false;
  // The "+ 1" skips the "/" after the cloud folder. For example ".../Mobile Documents/X" and
  // ".../X/Documents" are protected, but ".../X/Documents/a" is not.
  const std::vector<std::string_view> pieces = path_pieces(p.substr(c.size() + 1));
  if (pieces.size() <= 1) return true;
  return pieces.size() == 2 && ascii_lower(pieces[1]) == "documents";
}

bool is_security_agent_temp(std::string_view p) {
  // Lowered with Unicode rules so that a path written in other letter case still matches the
  // lower-case prefixes and vendor names.
  std::string l = to_lower_unicode(p);
  if (!starts_with(l, "/private/var/folders/") && !starts_with(l, "/var/folders/")) return false;
  // Each of four vendor prefixes is searched anywhere in the path, not only as the next component.
  for (std::string_view vendor : {"com.crowdstrike.", "com.sentinelone.", "com.jamf.", "com.paloaltonetworks."})
    if (l.find(vendor) != std::string::npos) return true;
  return false;
}

}  // namespace

bool is_caches_or_logs_root(std::string_view path) {
  // Normalised first, so a link or a trailing "/" cannot hide one of these folders.
  return is_caches_or_logs_root_normalized(normalize_path(path), home_forms());
}

bool is_protected_path(std::string_view path) {
  const std::string p = normalize_path(path);
  const std::vector<std::string> homes = home_forms();

  // Any one rule is enough; the order only decides which check answers first.
  if (is_caches_or_logs_root_normalized(p, homes)) return true;
  for (auto f : kFixedFolders)
    if (p == f) return true;
  for (auto s : kSystemSubtrees)
    if (starts_with(p, s)) return true;
  if (is_platform_system_path(p)) return true;
  // The home folder itself is protected; what lies inside it is left to the other rules.
  for (const auto& h : homes)
    if (p == h) return true;
  for (const auto& h : homes)
    if (is_cloud_documents(p, h)) return true;
  return is_security_agent_temp(p);
}

std::vector<std::string> list_cleanable_children(std::string_view folder) {
  std::vector<std::string> out;
  // A name with a NUL byte could not reach opendir intact, so such a folder gives an empty list,
  // as does one that cannot be opened.
  if (has_nul(folder)) return out;
  std::string dir(folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    // Skips "." and "..", which are no entries to remove.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    struct stat st;
    // A link is never offered: cleaning it up must not lead to its target.
    if (::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
    std::string child = path_join(dir, n);
    // Each child is normalised and tested like any other path, so an entry that resolves into a
    // protected place is left out.
    if (is_protected_path(child) || is_caches_or_logs_root(child)) continue;
    out.push_back(std::move(child));
  }
  ::closedir(d);
  // readdir's order is not defined; sorting makes the list the same from one call to the next.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qv
