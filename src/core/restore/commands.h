#pragma once
// The restore command: restore_cleanup.
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_restore_commands(CommandTable& t);

}  // namespace qv
