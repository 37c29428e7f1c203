#pragma once
// The monitor's commands: get_monitor, stop_process.
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_monitor_commands(CommandTable& t);

}  // namespace qv
