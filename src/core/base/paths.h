#pragma once
// Where the program keeps its files, the two normal forms of a path, size on
// disk, volume figures and the Full Disk Access probe. None of these report
// errors: a path that cannot be examined measures 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/path_text.h"  // is_under and the other helpers of path text
#include "core/base/result.h"

namespace qv {

// HOME when set and not empty, else the user database's entry, else nothing.
std::optional<std::string> home_folder();
// The home folder, or "/Users" when there is none.
std::string home_or_users();

// ~/Library/Application Support/Quorvanta (./Quorvanta without a home),
// created with its parents on every call.
std::string app_data_dir();

// Paths are bytes, as the file system names them: names that are not valid
// UTF-8 are kept as they are, and repaired only where a path leaves as JSON.
//
// User form: trimmed of white space, then resolved through the file system;
// the trimmed text when it cannot be resolved.
std::string normalize_path(std::string_view p);
// Index form: resolved through the file system; otherwise every trailing "/"
// removed.
std::string normalize_index_path(std::string_view p);
// Resolves a path through the file system (realpath); fails with the
// system's text.
Result<std::string> resolve_path(std::string_view p);

// True when `path` equals no root (index form) and lies below none.
bool is_outside_all_roots(std::string_view path, const std::vector<std::string>& roots);

// Allocated size of a file, or of every file up to 18 levels below a folder;
// links are not followed. Saturates.
uint64_t size_on_disk(std::string_view path);
// Like size_on_disk, but follows the path itself when it is a link, and walks
// 12 levels deep.
uint64_t app_size_on_disk(std::string_view path);

// The figures of the volume that holds a path.
struct VolumeInfo {
  std::string name = "Macintosh HD";
  uint64_t totalBytes = 0;
  uint64_t availableBytes = 0;
  uint64_t usedBytes = 0;
};

void write_json(JsonWriter& w, const VolumeInfo& v);
VolumeInfo volume_info(std::string_view path);

struct FdaStatus {
  bool hasAccess = false;
  std::string probePath;
  std::string guidance;
};
void write_json(JsonWriter& w, const FdaStatus& s);
FdaStatus probe_full_disk_access();

}  // namespace qv
