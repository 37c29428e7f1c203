#pragma once
// restorable.json: the recent Trash runs that can be put back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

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

// Saves the store again and again while one batch of it changes (a Trash run
// adding its items, a restore taking them back), so that the file follows
// the disk. The other batches are turned into text once: a save costs
// writing the file's bytes, not building them. Every save writes the whole
// file, in the layout of save_restore_store, through a temporary file and a
// rename; so that a run of thousands of items beside 50 large batches does
// not write the file thousands of times, one save covers `stretch()` items,
// one for every kJournalBytesPerItem of the file (one item for a file of
// ordinary size).
constexpr size_t kJournalBytesPerItem = 256 * 1024;

class BatchJournal {
 public:
  // For a new batch, which goes in front of the loaded batches (the oldest
  // beyond 50 then leave the file).
  static BatchJournal for_new_batch(const Store& loaded);
  // For the batch at `index` of the loaded batches, which keeps its place.
  static BatchJournal for_batch_at(const Store& loaded, size_t index);

  // Writes the store with `batch` in its place. A new batch without items is
  // left out, so that the file holds the batches as they were loaded.
  Result<void> save(const CleanupBatch& batch);
  // Whether some save has replaced the file.
  bool written() const { return written_; }
  // How many items' changes one save should cover, from the file's size.
  size_t stretch() const { return 1 + bytes_ / kJournalBytesPerItem; }

 private:
  BatchJournal() = default;
  std::vector<std::string> others_;  // the other batches' texts, in stored order
  size_t at_ = 0;                    // where the changing batch goes among them
  size_t bytes_ = 0;                 // the size of the file as last written (or of the others)
  bool is_new_ = false;
  bool written_ = false;
};

}  // namespace qv
