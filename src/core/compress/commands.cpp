#include "core/dispatch.h"

namespace qv {

void register_compress_commands(CommandTable&) {}

}  // namespace qv
