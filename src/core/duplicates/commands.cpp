#include "core/dispatch.h"

namespace qv {

void register_duplicates_commands(CommandTable&) {}

}  // namespace qv
