#pragma once
// The applications commands: applications and login items.
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_apps_commands(CommandTable& t);

}  // namespace qv
