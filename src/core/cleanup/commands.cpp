/*
 * Registers the cleanup commands in the table. Each entry reads its named arguments, calls one
 * staging, Trash or restore routine on the context's scan state, and turns the answer into an
 * outcome: to_outcome for results that can fail, json_outcome for plain values.
 */
#include "core/cleanup/commands.h"

#include "core/cleanup/safe_clear.h"
#include "core/cleanup/staging.h"
#include "core/cleanup/trash_commands.h"
#include "core/base/dispatch.h"

namespace qv {

void register_cleanup_commands(CommandTable& t) {
  t.add("stage_safe_clear", [](CommandContext& c, Args&) { return to_outcome(stage_safe_clear(*c.scan)); });
  t.add("get_staged", [](CommandContext& c, Args&) { return json_outcome(clone_staged_list(*c.scan)); });
  t.add("stage_path", [](CommandContext& c, Args& a) {
    std::string path = a.text("path");
    // A path staged without a "source" argument is recorded with the source "manual".
    std::string source = a.opt_text("source").value_or("manual");
    return to_outcome(stage_path(*c.scan, path, source));
  });
  t.add("unstage_path", [](CommandContext& c, Args& a) {
    std::string path = a.text("path");
    return json_outcome(unstage_item(*c.scan, path));
  });
  t.add("unstage_all", [](CommandContext& c, Args&) { return json_outcome(unstage_all(*c.scan)); });
  t.add("remeasure_staged", [](CommandContext& c, Args&) { return json_outcome(remeasure_staged_set(*c.scan)); });
  t.add("move_staged_to_trash", [](CommandContext& c, Args&) { return to_outcome(move_staged_to_trash(*c.scan)); });
  t.add("move_paths_to_trash", [](CommandContext& c, Args& a) {
    auto paths = a.text_list("paths");
    return to_outcome(move_paths_to_trash(*c.scan, paths));
  });
  // These two never touch the context, since restorable runs are not part of the scan state.
  t.add("list_restorable", [](CommandContext&, Args&) { return json_outcome(list_restorable()); });
  t.add("latest_restorable", [](CommandContext&, Args&) { return json_outcome(latest_restorable()); });
}

}  // namespace qv
