/*
 * Registers the scanner's commands by name in the command table. Each handler reads its named
 * arguments, calls the matching scanner function on the context's scan and turns the answer into
 * an outcome. Failable calls go through to_outcome, and plain values are serialised by
 * json_outcome. Snapshot listing and comparing two saved snapshots use no scan state.
 */
#include "core/scanner/commands.h"

#include "core/base/dispatch.h"
#include "core/scanner/category_items.h"
#include "core/scanner/find.h"
#include "core/scanner/scan.h"
#include "core/scanner/snapshots.h"
#include "core/scanner/tree.h"

namespace qv {

void register_scan_commands(CommandTable& t) {
  t.add("start_scan", [](CommandContext& ctx, Args& a) {
    auto path = a.opt_text("path");
    // The scan handle and the event sink are passed on themselves, not dereferenced, presumably so
    // the scan can outlive this call.
    return to_outcome(start_scan(ctx.scan, ctx.events, std::move(path)));
  });
  t.add("is_scanning", [](CommandContext& ctx, Args&) {
    // The answer is the literal text "true" or "false".
    return Outcome::value(is_scanning(*ctx.scan) ? "true" : "false");
  });
  t.add("cancel_scan", [](CommandContext& ctx, Args&) {
    cancel_scan(*ctx.scan);
    return Outcome::null();
  });
  t.add("get_snapshot", [](CommandContext& ctx, Args&) { return json_outcome(get_snapshot(*ctx.scan)); });
  t.add("get_node", [](CommandContext& ctx, Args& a) {
    std::string path = a.text("path");
    return json_outcome(lookup_node(*ctx.scan, path));
  });
  t.add("get_children", [](CommandContext& ctx, Args& a) {
    std::string path = a.text("path");
    return json_outcome(list_children(*ctx.scan, path));
  });
  t.add("get_largest", [](CommandContext& ctx, Args& a) {
    // Absent arguments default to 100 results and to files and folders alike.
    uint64_t limit = a.opt_usize("limit").value_or(100);
    bool dirs_only = a.opt_boolean("dirsOnly").value_or(false);
    return json_outcome(get_largest(*ctx.scan, limit, dirs_only));
  });

  t.add("find_files", [](CommandContext& ctx, Args& a) {
    std::string query = a.text("query");
    auto limit = a.opt_usize("limit");
    auto kind = a.opt_text("kind");
    // Limit and kind go through unchanged. find_matches clamps the limit to between 1 and
    // kFindMaxLimit and answers an empty list when the query holds no needle, extension or kind.
    return json_outcome(find_matches(*ctx.scan, query, limit, kind));
  });
  t.add("find_index_count", [](CommandContext& ctx, Args&) {
    // The count is sent as decimal text.
    return Outcome::value(std::to_string(find_index_count(*ctx.scan)));
  });
  t.add("get_category_items", [](CommandContext& ctx, Args& a) {
    std::string id = a.text("categoryId");
    return to_outcome(get_category_items(*ctx.scan, id));
  });
  t.add("save_snapshot", [](CommandContext& ctx, Args& a) {
    auto name = a.opt_text("name");
    return to_outcome(save_snapshot(*ctx.scan, std::move(name)));
  });
  t.add("list_snapshots", [](CommandContext&, Args&) { return json_outcome(list_snapshots()); });
  t.add("compare_snapshots", [](CommandContext&, Args& a) {
    std::string a_id = a.text("aId");
    std::string b_id = a.text("bId");
    return to_outcome(compare_snapshots(a_id, b_id));
  });
  t.add("compare_snapshot_to_current", [](CommandContext& ctx, Args& a) {
    std::string id = a.text("snapId");
    return to_outcome(compare_snapshot_to_current(*ctx.scan, id));
  });
}

}  // namespace qv
