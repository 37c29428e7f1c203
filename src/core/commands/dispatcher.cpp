/*
 * Builds the table of every area's commands once and routes each call by name to its handler.
 * dispatch_command finds the handler, wraps the JSON payload (or the raw-bytes form when there is
 * none) in Args and runs it, turning an ArgError into an error outcome.
 */
#include "core/commands/dispatcher.h"

#include <fmt/format.h>

#include "core/apps/commands.h"
#include "core/base/activity_commands.h"
#include "core/cleanup/commands.h"
#include "core/compress/commands.h"
#include "core/duplicates/commands.h"
#include "core/monitor/commands.h"
#include "core/restore/commands.h"
#include "core/scanner/commands.h"
#include "core/system/commands.h"

namespace qv {

const CommandTable& command_table() {
  // A function-local static, so the lambda runs only on the first call, and C++ runs that
  // initialization once even across threads.
  static const CommandTable table = [] {
    CommandTable t;
    register_system_commands(t);
    register_activity_commands(t);
    register_scan_commands(t);
    register_duplicates_commands(t);
    register_cleanup_commands(t);
    register_restore_commands(t);
    register_apps_commands(t);
    register_monitor_commands(t);
    register_compress_commands(t);
    return t;
  }();
  return table;
}

bool dispatch_command(CommandContext& ctx, std::string_view name, const Json* payload, Outcome& out) {
  const Handler* h = command_table().find(name);
  if (!h) return false;
  Args args = payload ? Args(name, payload) : Args::bytes_payload(name);
  try {
    out = (*h)(ctx, args);
  } catch (const ArgError& e) {
    out = Outcome::error(e.message);
  }
  return true;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace qv
