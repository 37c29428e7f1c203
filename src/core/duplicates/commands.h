#pragma once
// The duplicates command: find_duplicates.
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_duplicates_commands(CommandTable& t);

}  // namespace qv
