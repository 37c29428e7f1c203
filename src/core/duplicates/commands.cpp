/*
 * Registers the find_duplicates command. It searches the context's scan with minSize, default
 * 65,536, and limit, default 200, and returns the result as JSON.
 */
#include "core/duplicates/commands.h"

#include "core/base/dispatch.h"
#include "core/duplicates/duplicates.h"

namespace qv {

void register_duplicates_commands(CommandTable& t) {
  t.add("find_duplicates", [](CommandContext& ctx, Args& a) {
    uint64_t min_size = a.opt_u64("minSize").value_or(65'536);
    uint64_t limit = a.opt_usize("limit").value_or(200);
    return json_outcome(find_duplicates(*ctx.scan, min_size, limit));
  });
}

}  // namespace qv
