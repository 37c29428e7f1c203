#include "core/dispatch.h"

namespace qv {

void register_restore_commands(CommandTable&) {}

}  // namespace qv
