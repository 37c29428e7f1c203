#include "core/restore/commands.h"

#include "core/base/dispatch.h"
#include "core/restore/restore.h"

namespace qv {

void register_restore_commands(CommandTable& t) {
  t.add("restore_cleanup", [](CommandContext&, Args& a) {
    auto batch_id = a.opt_text("batchId");
    auto r = restore_cleanup(batch_id);
    if (!r) return Outcome::error(r.error());
    JsonWriter w;
    write_json(w, r.value());
    return Outcome::value(w.take());
  });
}

}  // namespace qv
