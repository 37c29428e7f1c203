#pragma once
// Moving paths into the user's Trash through the system file manager, and
// finding where an item landed there.

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/base/json.h"

namespace qv {

// One path that did not move, with the message for the user.
struct TrashFailure {
  std::string path;
  std::string error;
};
void write_json(JsonWriter& w, const TrashFailure& f);

struct TrashPair {
  std::string path;        // the normalised path that moved
  std::string trash_path;  // where it landed; empty when not learned
};

// What a run did, in processing order.
struct TrashRun {
  std::vector<std::string> moved;
  // Every moved item that existed when its move began, with its trash path.
  // A path that was already gone before the move is in `moved` only: nothing
  // of ours is in the Trash for it, so it can never be restored.
  std::vector<TrashPair> pairs;
  std::vector<TrashFailure> failures;
};

using ClaimedSet = std::unordered_set<std::string>;

// Told of each move of a run as it happens, so that a caller can keep a
// record that follows the disk: `planned` once with the run's list in the
// order its texts will be tried (before their checks), `before_move` when
// the item at `index` of it is there, has passed the checks and its move is
// about to begin, `after_move` once that move has ended (with where the item
// landed, empty when not learned).
class TrashWatch {
 public:
  virtual ~TrashWatch() = default;
  virtual void planned(const std::vector<std::string>& order) = 0;
  virtual void before_move(size_t index, const std::string& normalized) = 0;
  virtual void after_move(size_t index, bool moved, const std::string& trash_path) = 0;
};

// The checks of a path's text that every Trash run makes before it looks at
// the disk: not blank, no NUL, absolute, no ".." component.
Result<void> check_trash_path_text(std::string_view path);

// Moves the paths to the Trash one by one, deepest first. Where osascript
// cannot be started, the desktop's own Trash (desktop_trash.h) is asked
// before the fallback tool.
Result<TrashRun> trash_paths(const std::vector<std::string>& paths, TrashWatch* watch = nullptr);

// The entry of ~/.Trash that most likely is `normalized` after it was trashed,
// never one of `claimed`; empty when there is none.
std::string locate_in_trash(std::string_view normalized, const ClaimedSet& claimed);

bool is_permission_error(std::string_view text);

// A path as the body of an AppleScript string literal: invalid UTF-8
// replaced, every backslash doubled, then every double quote escaped.
std::string applescript_escape(std::string_view path);
// The script that asks the file manager to trash one item and prints where
// it landed.
std::string trash_script(std::string_view path);

}  // namespace qv
