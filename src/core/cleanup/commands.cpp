#include "core/cleanup/commands.h"

#include "core/cleanup/safe_clear.h"
#include "core/cleanup/staging.h"
#include "core/cleanup/trash_commands.h"
#include "core/base/dispatch.h"

namespace qv {

namespace {

Outcome staged_answer(const std::vector<StagedItem>& items) { return Outcome::value(write_staged_list(items)); }

Outcome trash_answer(const Result<TrashResult>& r) {
  if (!r) return Outcome::error(r.error());
  return Outcome::value(write_trash_result(r.value()));
}

}  // namespace

void register_cleanup_commands(CommandTable& t) {
  t.add("stage_safe_clear", [](CommandContext& c, Args&) {
    auto r = stage_safe_clear(*c.scan);
    if (!r) return Outcome::error(r.error());
    return staged_answer(r.value());
  });
  t.add("get_staged", [](CommandContext& c, Args&) { return staged_answer(clone_staged_list(*c.scan)); });
  t.add("stage_path", [](CommandContext& c, Args& a) {
    std::string path = a.text("path");
    std::string source = a.opt_text("source").value_or("manual");
    auto r = stage_path(*c.scan, path, source);
    if (!r) return Outcome::error(r.error());
    return staged_answer(r.value());
  });
  t.add("unstage_path", [](CommandContext& c, Args& a) {
    std::string path = a.text("path");
    return staged_answer(unstage_item(*c.scan, path));
  });
  t.add("unstage_all", [](CommandContext& c, Args&) { return staged_answer(unstage_all(*c.scan)); });
  t.add("remeasure_staged", [](CommandContext& c, Args&) { return staged_answer(remeasure_staged_set(*c.scan)); });
  t.add("move_staged_to_trash", [](CommandContext& c, Args&) { return trash_answer(move_staged_to_trash(*c.scan)); });
  t.add("move_paths_to_trash", [](CommandContext& c, Args& a) {
    auto paths = a.text_list("paths");
    return trash_answer(move_paths_to_trash(*c.scan, paths));
  });
  t.add("list_restorable", [](CommandContext&, Args&) { return json_outcome(list_restorable()); });
  t.add("latest_restorable", [](CommandContext&, Args&) {
    auto b = latest_restorable();
    if (!b) return Outcome::null();
    return Outcome::value(write_cleanup_batch(*b));
  });
}

}  // namespace qv
