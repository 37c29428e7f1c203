#include "core/dispatch.h"

namespace qv {

void register_cleanup_commands(CommandTable&) {}

}  // namespace qv
