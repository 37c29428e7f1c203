/*
 * Registers "restore_cleanup", passing the optional "batchId" argument to restore_cleanup and
 * turning its result into an outcome.
 */
#include "core/restore/commands.h"

#include "core/base/dispatch.h"
#include "core/restore/restore.h"

namespace qv {

void register_restore_commands(CommandTable& t) {
  t.add("restore_cleanup", [](CommandContext&, Args& a) {
    auto batch_id = a.opt_text("batchId");
    return to_outcome(restore_cleanup(batch_id));
  });
}

}  // namespace qv
