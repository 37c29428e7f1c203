#pragma once
// Hands the allocator's free memory back to the system, where the platform
// can (glibc's malloc_trim); elsewhere it does nothing. The scan calls it
// between the listing and the index, when most of the listings' memory is free.

namespace qv {

void return_free_memory();

}  // namespace qv
