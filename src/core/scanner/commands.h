#pragma once
// The scanner's commands: scan, tree queries, categories, search, snapshots.
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_scan_commands(CommandTable& t);

}  // namespace qv
