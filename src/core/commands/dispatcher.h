#pragma once
#include <string_view>

#include "core/base/dispatch.h"
#include "core/model/app_scan.h"
#include "core/monitor/monitor_hist.h"

namespace qv {

// The full table, built once on first use.
const CommandTable& command_table();

// Routes one call. Answers false when the name is not in the table (the host
// then answers "Command {} not found"); otherwise fills `out` with the
// handler's answer (or the argument error) and answers true.
// `payload` null means the call carried raw bytes instead of JSON.
bool dispatch_command(CommandContext& ctx, std::string_view name, const Json* payload, Outcome& out);

// The host's answer for a name the dispatcher does not know.
std::string command_not_found(std::string_view name);

}  // namespace qv
