/*
 * Linux build: releases free heap memory with malloc_trim, keeping zero padding.
 */
#include <malloc.h>

#include "core/scanner/memory.h"

namespace qv {

void return_free_memory() { ::malloc_trim(0); }

}  // namespace qv
