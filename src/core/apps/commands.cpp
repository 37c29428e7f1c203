#include "core/apps/commands.h"

#include "core/apps/apps.h"
#include "core/apps/login_items.h"
#include "core/base/dispatch.h"

namespace qv {

void register_apps_commands(CommandTable& t) {
  t.add("list_apps", [](CommandContext& c, Args&) { return Outcome::value(write_app_list(list_apps(*c.scan))); });
  t.add("uninstall_app", [](CommandContext& c, Args& a) {
    std::string path = a.text("path");
    auto r = uninstall_app(*c.scan, path);
    if (!r) return Outcome::error(r.error());
    return json_outcome(r.value());
  });
  t.add("stage_app_leftovers", [](CommandContext& c, Args& a) {
    std::string path = a.text("path");
    auto r = stage_app_leftovers(*c.scan, path);
    if (!r) return Outcome::error(r.error());
    return Outcome::value(write_staged_list(r.value()));
  });
  t.add("list_login_items",
        [](CommandContext&, Args&) { return Outcome::value(write_login_items(list_login_items())); });
}

}  // namespace qv
