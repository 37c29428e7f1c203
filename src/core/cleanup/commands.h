#pragma once
// The cleanup commands: staging and the Trash.
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_cleanup_commands(CommandTable& t);

}  // namespace qv
