#pragma once
// The system commands: home, access, settings panes, updates, reveal...
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_system_commands(CommandTable& t);

}  // namespace qv
