#include "core/apps/apps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/activity.h"
#include "core/apps/info_plist.h"
#include "core/cleanup/fs_util.h"
#include "core/cleanup/staging.h"
#include "core/cleanup/trash.h"
#include "core/base/path_text.h"
#include "core/base/paths.h"
#include "core/base/protected_paths.h"
#include "core/scanner/tree.h"
#include "core/base/settings.h"
#include "core/base/util.h"

namespace qv {

namespace {

// The names of a folder's entries in the order it lists them ("." and ".."
// left out); nothing for a folder that cannot be listed.
std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> out;
  if (has_nul(dir)) return out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    out.emplace_back(n);
  }
  ::closedir(d);
  return out;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  for (;;) {
    size_t j = s.find('.', i);
    if (j == std::string_view::npos) {
      out.push_back(s.substr(i));
      return out;
    }
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
}

// Where the dot of the extension is, or npos when the name has none.
size_t extension_dot(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

// Whether a component of `path` below `home` (which `path` begins with) is a
// symbolic link. Checked from the top down; a component that is missing
// ends the check, since nothing below it exists.
bool links_below(std::string_view home, const std::string& path) {
  if (has_nul(path)) return false;
  for (size_t end = path.find('/', home.size() + 1);; end = path.find('/', end + 1)) {
    const size_t len = end == std::string::npos ? path.size() : end;
    if (path[len - 1] != '/') {
      struct stat st;
      if (::lstat(path.substr(0, len).c_str(), &st) != 0) return false;
      if (S_ISLNK(st.st_mode)) return true;
    }
    if (end == std::string::npos) return false;
  }
}

const ScanIndex& empty_index() {
  static const ScanIndex empty;
  return empty;
}

// A size from the index: the node under exactly this text, if the index has one.
std::optional<IndexNode> indexed(const ScanIndex& index, std::string_view text) {
  if (index.empty()) return std::nullopt;
  NodeId id = index.find(text);
  if (id == kNoNode) return std::nullopt;
  return index.node(id);
}

}  // namespace

void write_json(JsonWriter& w, const AppInfo& a) {
  w.begin_object();
  w.field("name", a.name);
  w.field("path", a.path);
  w.field("version", a.version);
  w.field("bundleId", a.bundleId);
  w.field("bundleBytes", a.bundleBytes);
  w.field("containersBytes", a.containersBytes);
  w.field("preferencesBytes", a.preferencesBytes);
  w.field("otherBytes", a.otherBytes);
  w.field("totalBytes", a.totalBytes);
  w.field("cachePaths", a.cachePaths);
  w.field("uninstallPaths", a.uninstallPaths);
  w.end_object();
}

void write_json(JsonWriter& w, const UninstallResult& r) {
  w.begin_object();
  w.field("appName", r.appName);
  w.field("removed", r.removed);
  w.key("failed");
  write_json(w, r.failed);
  w.field("bytesHint", r.bytesHint);
  w.end_object();
}

bool has_extension(std::string_view path, std::string_view ext) {
  auto name = last_component(path);
  if (!name) return false;
  size_t dot = extension_dot(*name);
  return dot != std::string_view::npos && name->substr(dot + 1) == ext;
}

std::optional<std::string> file_stem(std::string_view path) {
  auto name = last_component(path);
  if (!name) return std::nullopt;
  return std::string(name->substr(0, extension_dot(*name)));
}

std::string app_name(std::string_view bundle) {
  auto stem = file_stem(bundle);
  if (stem && is_valid_utf8(*stem)) return *stem;
  return "App";
}

bool usable_bundle_id(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos && !has_nul(id);
}

bool group_container_matches(std::string_view entry_name, std::string_view id) {
  const std::string name = is_valid_utf8(entry_name) ? to_lower_unicode(entry_name) : std::string();
  const std::string lid = to_lower_unicode(id);
  const auto pieces = split_dots(name);
  const auto want = split_dots(lid);
  return want.size() <= pieces.size() &&
         std::search(pieces.begin(), pieces.end(), want.begin(), want.end()) != pieces.end();
}

std::vector<LeftoverCandidate> leftover_candidates(std::string_view home, std::string_view id,
                                                   std::string_view name) {
  std::vector<LeftoverCandidate> out;
  auto add = [&](std::string_view under, std::string_view last, LeftoverKind kind) {
    const std::string raw = path_join(path_join(home, under), last);
    if (links_below(home, raw)) return;
    std::string p = utf8_lossy(raw);
    bool exists = exists_follow(p);
    out.push_back({std::move(p), exists, kind});
  };
  const bool with_id = usable_bundle_id(id);
  if (with_id) {
    add("Library/Containers", id, LeftoverKind::container);
    add("Library/Preferences", fmt::format("{}.plist", id), LeftoverKind::preferences);
    add("Library/Caches", id, LeftoverKind::cache);
    add("Library/Application Support", id, LeftoverKind::support);
    add("Library/Saved Application State", fmt::format("{}.savedState", id), LeftoverKind::saved_state);
    add("Library/HTTPStorages", id, LeftoverKind::cache);
    add("Library/WebKit", id, LeftoverKind::cache);
    add("Library/Logs", id, LeftoverKind::cache);
  }
  if (name != "." && name != "..") {
    add("Library/Application Support", name, LeftoverKind::support);
    add("Library/Caches", name, LeftoverKind::cache);
  }
  const std::string lower = to_lower_unicode(name);
  if (lower.find("claude") != std::string::npos) add("", ".claude", LeftoverKind::support);
  if (lower.find("cursor") != std::string::npos) add("", ".cursor", LeftoverKind::support);
  if (lower == "ollama") add("", ".ollama", LeftoverKind::support);
  if (with_id) {
    const std::string groups = path_join(home, "Library/Group Containers");
    for (const auto& entry : folder_entries(groups))
      if (group_container_matches(entry, id)) add("Library/Group Containers", entry, LeftoverKind::container);
  }
  return out;
}

namespace {

// An inspection with the size it took for each of uninstallPaths.
struct Inspection {
  AppInfo app;
  std::vector<uint64_t> uninstall_sizes;
};

Inspection inspect(std::string_view bundle, const ScanIndex& index) {
  Inspection in;
  AppInfo& app = in.app;
  app.name = app_name(bundle);
  app.path = utf8_lossy(bundle);
  const std::string raw(bundle);
  if (const auto n = indexed(index, app.path)) app.bundleBytes = n->sizeOnDisk;
  else app.bundleBytes = app_size_on_disk(raw);

  BundleInfo info = read_info_plist(raw);
  if (info.identifier && usable_bundle_id(*info.identifier)) app.bundleId = *info.identifier;
  app.version = info.version.value_or("\u2014");

  std::vector<LeftoverCandidate> candidates;
  if (auto home = home_folder()) candidates = leftover_candidates(*home, app.bundleId, app.name);

  app.uninstallPaths.push_back(app.path);
  in.uninstall_sizes.push_back(app.bundleBytes);
  auto listed = [&](const std::string& p) {
    return std::find(app.cachePaths.begin(), app.cachePaths.end(), p) != app.cachePaths.end();
  };
  for (const auto& c : candidates) {
    uint64_t size = 0;
    const auto n = indexed(index, c.path);
    if (n && n->sizeOnDisk != 0) size = n->sizeOnDisk;
    else if (c.exists) size = app_size_on_disk(c.path);
    switch (c.kind) {
      case LeftoverKind::container: app.containersBytes += size; break;
      case LeftoverKind::preferences: app.preferencesBytes += size; break;
      default: app.otherBytes += size; break;
    }
    if (c.exists) {
      app.uninstallPaths.push_back(c.path);
      in.uninstall_sizes.push_back(size);
    }
    const bool cache = c.kind == LeftoverKind::cache;
    if (cache) app.cachePaths.push_back(c.path);
    if ((cache || c.kind == LeftoverKind::support) && c.exists && !listed(c.path)) app.cachePaths.push_back(c.path);
  }
  std::erase(app.cachePaths, app.path);
  app.totalBytes = app.bundleBytes + app.containersBytes + app.preferencesBytes + app.otherBytes;
  return in;
}

}  // namespace

AppInfo inspect_app(std::string_view bundle, const ScanIndex& index) { return inspect(bundle, index).app; }

std::vector<std::string> keep_existing_unprotected(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths)
    if (exists_follow(p) && !is_protected_path(p)) out.push_back(p);
  return out;
}

std::vector<std::string> application_roots() {
  const Settings& s = settings();
  if (s.applications_set) return s.applications;
  std::vector<std::string> roots{"/Applications"};
  if (auto home = home_folder()) roots.push_back(path_join(*home, "Applications"));
  return roots;
}

std::vector<AppInfo> list_apps(AppScan& scan) {
  Held index(scan.scan_index);  // held until the list is complete
  std::vector<AppInfo> apps;
  for (const auto& root : application_roots())
    for (const auto& entry : folder_entries(root))
      if (has_extension(entry, "app")) apps.push_back(inspect_app(path_join(root, entry), *index));
  std::stable_sort(apps.begin(), apps.end(),
                   [](const AppInfo& a, const AppInfo& b) { return a.totalBytes > b.totalBytes; });
  return apps;
}

namespace {

// What would make the Trash run refuse the bundle, or move something else in
// its place, checked before anything moves: the run takes its paths one by
// one, so a bundle refused there would leave the application installed with
// its data already in the Trash. These are the run's own checks on a path
// (protection aside, which the uninstall tests first), and one it does not
// make: a bundle that is a symbolic link, which the run would resolve,
// moving what it points at.
std::optional<std::string> bundle_refusal(std::string_view path) {
  if (auto checked = check_trash_path_text(path); !checked) return checked.error();
  std::string own = trim_unicode(path);  // "X.app/" would name what a link X.app points at
  while (own.size() > 1 && own.back() == '/') own.pop_back();
  struct stat st;
  if (::lstat(own.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fmt::format("App is a symbolic link: {}", path);
  return std::nullopt;
}

}  // namespace

Result<UninstallResult> uninstall_app(AppScan& scan, std::string_view path) {
  if (!exists_follow(path)) return fail(fmt::format("App not found: {}", path));
  if (!has_extension(path, "app")) return fail("Path is not an application bundle (.app)");
  if (is_protected_path(path)) return fail(fmt::format("Protected path: {}", path));
  if (auto refused = bundle_refusal(path)) return fail(*refused);

  Inspection in = inspect(path, empty_index());
  const AppInfo& app = in.app;
  std::vector<std::string> paths = keep_existing_unprotected(app.uninstallPaths);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  // The bundle's text (invalid bytes replaced) may name nothing: then only
  // its leftovers would go.
  if (!std::binary_search(paths.begin(), paths.end(), app.path)) return fail("Nothing to uninstall");

  // Each path's size under the form in which the run reports it moved.
  std::unordered_map<std::string, uint64_t> size_of;
  for (size_t i = 0; i < app.uninstallPaths.size(); ++i)
    size_of.emplace(normalize_path(trim_unicode(app.uninstallPaths[i])), in.uninstall_sizes[i]);

  auto run = trash_paths(paths);
  if (!run) return fail(run.error());
  uint64_t moved_bytes = 0;
  for (const auto& m : run->moved)
    if (auto it = size_of.find(m); it != size_of.end()) moved_bytes = sat_add(moved_bytes, it->second);
  record_activity("uninstall", fmt::format("Uninstalled {}", app.name),
                  fmt::format("{} paths \u2192 Trash", run->moved.size()), moved_bytes);
  (void)prune_removed_paths(scan, run->moved);  // an uninstall answers no summary
  UninstallResult r;
  r.appName = app.name;
  r.removed = std::move(run->moved);
  r.failed = std::move(run->failures);
  r.bytesHint = app.totalBytes;
  return r;
}

Result<std::vector<StagedItem>> stage_app_leftovers(AppScan& scan, std::string_view path) {
  AppInfo app = inspect_app(path, empty_index());
  std::vector<StageCandidate> candidates;
  for (const auto& p : app.cachePaths) {
    if (!exists_follow(p) || is_protected_path(p)) continue;
    auto name = last_component(p);
    StageCandidate c;
    c.path = p;
    c.name = fmt::format("{} \u00b7 {}", app.name, name && is_valid_utf8(*name) ? *name : std::string_view(p));
    // A folder is left at 0 so that staging measures its contents; its own
    // entry's blocks say nothing about what it holds.
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) c.size = static_cast<uint64_t>(st.st_blocks) * 512;
    candidates.push_back(std::move(c));
  }
  if (candidates.empty()) return fail(fmt::format("No leftover caches found for {}", app.name));
  return stage_items(scan, candidates, "apps");
}

}  // namespace qv
