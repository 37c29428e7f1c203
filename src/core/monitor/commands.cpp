#include "core/dispatch.h"

namespace qv {

void register_monitor_commands(CommandTable&) {}

}  // namespace qv
