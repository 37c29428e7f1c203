#include "core/dispatch.h"

namespace qv {

void register_scan_commands(CommandTable&) {}

}  // namespace qv
