#include "core/dispatch.h"
#include "core/scanner/scan.h"
#include "core/scanner/tree.h"

namespace qv {

void register_scan_commands(CommandTable& t) {
  t.add("start_scan", [](CommandContext& ctx, Args& a) {
    auto path = a.opt_text("path");
    auto started = start_scan(ctx.scan, ctx.events, std::move(path));
    return started ? Outcome::null() : Outcome::error(started.error());
  });
  t.add("is_scanning", [](CommandContext& ctx, Args&) {
    return Outcome::value(is_scanning(*ctx.scan) ? "true" : "false");
  });
  t.add("cancel_scan", [](CommandContext& ctx, Args&) {
    cancel_scan(*ctx.scan);
    return Outcome::null();
  });
  t.add("get_snapshot", [](CommandContext& ctx, Args&) {
    auto s = get_snapshot(*ctx.scan);
    return s ? Outcome::value(write_scan_summary(*s)) : Outcome::null();
  });
  t.add("get_node", [](CommandContext& ctx, Args& a) {
    std::string path = a.text("path");
    auto n = lookup_node(*ctx.scan, path);
    return n ? Outcome::value(write_tree_node(*n)) : Outcome::null();
  });
  t.add("get_children", [](CommandContext& ctx, Args& a) {
    std::string path = a.text("path");
    return Outcome::value(write_tree_nodes(list_children(*ctx.scan, path)));
  });
  t.add("get_largest", [](CommandContext& ctx, Args& a) {
    uint64_t limit = a.opt_usize("limit").value_or(100);
    bool dirs_only = a.opt_boolean("dirsOnly").value_or(false);
    return Outcome::value(write_tree_nodes(get_largest(*ctx.scan, limit, dirs_only)));
  });
}

}  // namespace qv
