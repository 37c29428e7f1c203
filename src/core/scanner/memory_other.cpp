#include "core/scanner/memory.h"

namespace qv {

void return_free_memory() {}

}  // namespace qv
