/*
 * Registers the four application commands in the table: each handler reads its named arguments and
 * runs the apps function against the context's scan. Plain lists go through json_outcome and
 * Result values through to_outcome.
 */
#include "core/apps/commands.h"

#include "core/apps/apps.h"
#include "core/apps/login_items.h"
#include "core/base/dispatch.h"

namespace qv {

void register_apps_commands(CommandTable& t) {
  t.add("list_apps", [](CommandContext& c, Args&) { return json_outcome(list_apps(*c.scan)); });
  t.add("uninstall_app", [](CommandContext& c, Args& a) {
    std::string path = a.text("path");
    return to_outcome(uninstall_app(*c.scan, path));
  });
  t.add("stage_app_leftovers", [](CommandContext& c, Args& a) {
    std::string path = a.text("path");
    return to_outcome(stage_app_leftovers(*c.scan, path));
  });
  t.add("list_login_items",
        [](CommandContext&, Args&) { return json_outcome(list_login_items()); });
}

}  // namespace qv
