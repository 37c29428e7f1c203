#include "core/dispatch.h"

namespace qv {

void register_apps_commands(CommandTable&) {}

}  // namespace qv
