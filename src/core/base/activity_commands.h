#pragma once
// The activity log's command: activity_summary.
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_activity_commands(CommandTable& t);

}  // namespace qv
