/*
 * Registers the monitor's two commands: get_monitor samples the machine into the host's shared
 * histories, and stop_process passes the "pid" argument to stop_process and turns its result into
 * an outcome.
 */
#include "core/monitor/commands.h"

#include "core/base/dispatch.h"
#include "core/monitor/probes.h"
#include "core/monitor/sampler.h"

namespace qv {

void register_monitor_commands(CommandTable& t) {
  t.add("get_monitor", [](CommandContext& ctx, Args&) {
    static MonitorHist fallback;  // only when a host hands in no history
    return json_outcome(get_monitor(ctx.monitor ? *ctx.monitor : fallback));
  });
  t.add("stop_process", [](CommandContext&, Args& a) {
    uint32_t pid = a.u32("pid");
    return to_outcome(stop_process(pid));
  });
}

}  // namespace qv
