/*
 * A per-thread counter that grows by one on every call.
 */
#include "core/scanner/disk_reads.h"

namespace qv::walk {

uint64_t thread_disk_reads() {
  thread_local uint64_t calls = 0;
  return ++calls;
}

}  // namespace qv::walk
