#pragma once
// The compression commands.
// The full table (core/commands) registers them.

#include "core/base/dispatch.h"

namespace qv {

void register_compress_commands(CommandTable& t);

}  // namespace qv
