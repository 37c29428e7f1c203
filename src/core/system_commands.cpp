#include "core/dispatch.h"

namespace qv {

void register_system_commands(CommandTable&) {}

}  // namespace qv
