#pragma once
// Installed applications, the data each one leaves under the home folder,
// and their removal.
//
// Everything rests on inspect_app, which looks at one bundle and lists the
// places where the application keeps data (its leftover candidates). An
// uninstall moves the bundle and every candidate that exists to the Trash, so
// the candidates must never name something that belongs to another
// application or to the user. Two texts from outside go into them and are
// checked first:
//  - the bundle identifier, written by whoever made the application, forms
//    paths only when it is a single plain path component (not empty, no "/",
//    no NUL, not "." or ".."); otherwise it counts as not found;
//  - the bundle's name forms its two name-based paths only when it is not "."
//    or ".." (a bundle named "..app" would otherwise name Application Support
//    itself).
// Group Containers entries are matched by the whole identifier as a run of
// "."-separated pieces, so that com.example.app takes neither an entry whose
// name merely contains "app" nor group.com.other.app, whose last piece is the
// same.
// An uninstall moves what a path names, and the Trash run resolves links, so
// a candidate that is a symbolic link, or lies below one anywhere under the
// home folder (~/Library/Logs linked to a folder elsewhere, say), is no
// candidate at all: it is not listed, measured or moved. A bundle that is a
// link is refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/staged_item.h"
#include "core/cleanup/trash.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/model/index.h"
#include "core/model/app_scan.h"

namespace qv {

enum class LeftoverKind { container, preferences, cache, support, saved_state };

struct LeftoverCandidate {
  std::string path;  // text (invalid UTF-8 replaced)
  bool exists = false;  // stat succeeds (a link followed)
  LeftoverKind kind = LeftoverKind::cache;
};

struct AppInfo {
  std::string name;
  std::string path;
  std::string version;
  std::string bundleId;
  uint64_t bundleBytes = 0;
  uint64_t containersBytes = 0;
  uint64_t preferencesBytes = 0;
  uint64_t otherBytes = 0;
  uint64_t totalBytes = 0;
  std::vector<std::string> cachePaths;
  std::vector<std::string> uninstallPaths;
};
void write_json(JsonWriter& w, const AppInfo& a);

struct UninstallResult {
  std::string appName;
  std::vector<std::string> removed;
  std::vector<TrashFailure> failed;
  uint64_t bytesHint = 0;
};
void write_json(JsonWriter& w, const UninstallResult& r);

// The file name's extension is exactly `ext`: the text after its last ".",
// where a name whose only "." is its first character has none.
bool has_extension(std::string_view path, std::string_view ext);
// The file name without the part from its last "." (same rule); nothing for
// a path without a file name.
std::optional<std::string> file_stem(std::string_view path);
// The application's name: the bundle's file stem when it is valid UTF-8,
// else "App".
std::string app_name(std::string_view bundle);

// The identifier can form a path: one plain component.
bool usable_bundle_id(std::string_view id);
// A Group Containers entry belongs to the identifier: its lower-cased name,
// split at ".", holds the lower-cased identifier's pieces as a consecutive
// run (group.com.example.app, TEAMID.com.example.app.shared). `id` must be
// usable.
bool group_container_matches(std::string_view entry_name, std::string_view id);

// The candidates of an application with identifier `id` (empty: none known)
// and name `name`, under `home`, in their fixed order, those reached through
// a link left out; `exists` filled in.
std::vector<LeftoverCandidate> leftover_candidates(std::string_view home, std::string_view id,
                                                   std::string_view name);

// One bundle, sizes from `index` where it has them (an empty index: every
// size measured). Never fails.
AppInfo inspect_app(std::string_view bundle, const ScanIndex& index);

// The paths, in order, that stat can examine and that are not protected.
std::vector<std::string> keep_existing_unprotected(const std::vector<std::string>& paths);

// The folders searched for bundles: the --applications setting, else
// /Applications and ~/Applications.
std::vector<std::string> application_roots();

// Commands.
std::vector<AppInfo> list_apps(AppScan& scan);
// Every check that could refuse the bundle comes before anything moves. The
// activity event counts the bytes of the paths that moved; bytesHint is the
// application's totalBytes.
Result<UninstallResult> uninstall_app(AppScan& scan, std::string_view path);
Result<std::vector<StagedItem>> stage_app_leftovers(AppScan& scan, std::string_view path);

}  // namespace qv
