#include "core/restore/file_clone.h"

namespace qv {

// No clone of an open file into another here: the caller copies the bytes.
bool clone_file_contents(int, int) { return false; }

}  // namespace qv
