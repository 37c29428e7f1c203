#include "core/dispatch.h"

namespace qv {

void register_activity_commands(CommandTable&) {}

}  // namespace qv
