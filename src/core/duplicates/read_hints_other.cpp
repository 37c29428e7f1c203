#include "core/duplicates/read_hints.h"

namespace qv::dup {

// No read-ahead hints here.
void hint_sequential(int) {}

void hint_sampled(int) {}

}  // namespace qv::dup
