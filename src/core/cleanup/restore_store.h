#pragma once
// restorable.json: the recent Trash runs that can be put back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace qv {

struct RestorableItem {
  std::string originalPath;
  std::string trashPath;  // empty when it was not learned
  std::string name;
};

struct CleanupBatch {
  std::string id;
  int64_t at = 0;
  uint64_t bytes = 0;
  std::vector<RestorableItem> items;
  bool restored = false;
  uint32_t restoredCount = 0;
};

// Newest batch first.
struct Store {
  std::vector<CleanupBatch> batches;
};

constexpr size_t kMaxBatches = 50;

void write_json(JsonWriter& w, const RestorableItem& item);
void write_json(JsonWriter& w, const CleanupBatch& batch);
void write_json(JsonWriter& w, const Store& store);
std::string write_cleanup_batch(const CleanupBatch& batch);  // compact

std::string restore_store_path();
// A missing, unreadable or malformed file reads as an empty store.
Store load_restore_store();
// Parses the file's text; nothing when it is malformed.
std::optional<Store> parse_restore_store(std::string_view text);
// Writes the whole store (indented) through a temporary file and a rename.
// Fails with the system's text when it cannot be written.
Result<void> save_restore_store(const Store& store);

}  // namespace qv
