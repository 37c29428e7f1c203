#pragma once
// Snapshots: the size of the scanned folder and of each of its direct child
// folders at one moment, kept in snapshots.json (newest first, at most 40),
// and the comparison of two of them, or of one with the current scan.
//
// The file is the only place a snapshot lives: every command reads it afresh,
// and it is rewritten whole through a temporary file and a rename. A file
// that is not exactly of the written form (a key twice or missing, a value of
// another type, trailing text) reads as an empty store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/model/app_scan.h"

namespace qv {

inline constexpr size_t SNAPSHOT_LIMIT = 40;
inline constexpr size_t COMPARE_DELTA_LIMIT = 30;

struct FolderSnap {
  std::string path;
  std::string name;
  uint64_t sizeOnDisk = 0;
  uint64_t itemCount = 0;
};

struct TreeSnapshot {
  std::string id;
  std::string name;
  std::string root;
  int64_t createdAt = 0;
  uint64_t totalOnDisk = 0;
  std::vector<FolderSnap> folders;  // the root first, then its child folders by size
};

struct SnapshotDelta {
  std::string path;
  std::string name;
  uint64_t before = 0;
  uint64_t after = 0;
  int64_t delta = 0;
};

struct SnapshotComparison {
  std::string aId;
  std::string bId;
  std::vector<SnapshotDelta> grew;
  std::vector<SnapshotDelta> shrank;
};

void write_json(JsonWriter& w, const FolderSnap& f);
void write_json(JsonWriter& w, const TreeSnapshot& s);
void write_json(JsonWriter& w, const SnapshotDelta& d);
void write_json(JsonWriter& w, const SnapshotComparison& c);

std::string snapshot_store_path();
// The file's text for a list of snapshots (indented, no final line break), and
// the strict reading of it (nothing when the text is not a well-formed store).
std::string snapshot_store_text(const std::vector<TreeSnapshot>& items);
std::optional<std::vector<TreeSnapshot>> parse_snapshot_store(std::string_view text);
// The stored list; empty when the file is missing or unreadable.
std::vector<TreeSnapshot> load_snapshot_store();

// "{folder}-{%Y%m%d-%H%M}" in the local time zone; "scan" stands for a root
// without a last component that is UTF-8 text.
std::string default_snapshot_name(std::string_view root, int64_t at);

// Saves a snapshot of the current scan. Fails with "Run a scan before saving
// a snapshot" when no scan has finished, or while a new scan walks with the
// index emptied (the summary then still describes the previous scan), and
// with the system's error text when the file cannot be written. An index
// that no longer holds the root (the root moved to the Trash, a failed scan)
// gives a snapshot of the root entry alone.
Result<TreeSnapshot> save_snapshot(AppScan& scan, std::optional<std::string> name);
std::vector<TreeSnapshot> list_snapshots();
// A is the older side, B the newer; 30 largest changes each way.
Result<SnapshotComparison> compare_snapshots(std::string_view a_id, std::string_view b_id);
// The saved snapshot against the current scan's root and its children, every
// change listed. "No current scan" also while a new scan walks with the index
// emptied. Deltas beyond the signed 64-bit range saturate.
Result<SnapshotComparison> compare_snapshot_to_current(AppScan& scan, std::string_view snap_id);

}  // namespace qv
