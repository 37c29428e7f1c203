#pragma once
// Putting a cleanup batch back from the Trash.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/result.h"
#include "core/cleanup/trash.h"
#include "core/base/json.h"

namespace qv {

struct RestoreResult {
  std::string batchId;
  std::vector<std::string> restored;
  std::vector<TrashFailure> failed;
};
void write_json(JsonWriter& w, const RestoreResult& r);

// batch_id empty: the newest batch that is not restored and still has items.
// restorable.json follows the disk: the batch is saved again as its items
// come back (each one, unless the file is large), so that whenever the
// program ends, every item of it still in the Trash is listed, and of the
// items back in place only those since the last save (the one whose move
// the end interrupted, for a file of ordinary size) can still be.
Result<RestoreResult> restore_cleanup(const std::optional<std::string>& batch_id);

// Copies a folder tree; links are recreated as links, never followed.
// Fails with the text of the first error.
Result<void> copy_tree(const std::string& source, const std::string& destination);

// The script that asks the file manager to move `source` to `destination`.
std::string move_back_script(std::string_view source, std::string_view destination);

// Seams for tests that need the rename or the removal of the Trash copy to
// fail, or something to appear at the original path once it was found free;
// empty functions mean the real calls (and nothing in between). The rename
// answers a typed error, as the real one does: EEXIST is told from the rest.
struct RestoreSeams {
  std::function<std::error_code(const std::string& from, const std::string& to)> rename;
  std::function<Result<void>(const std::string& path)> remove_tree;
  std::function<void(const std::string& original)> before_rename;
};
RestoreSeams& restore_seams();

}  // namespace qv
