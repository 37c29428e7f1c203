/*
 * Reads the thread's block-input count; if getrusage fails, a per-thread counter that rises on
 * each call is used instead.
 */
#include <sys/resource.h>

#include "core/scanner/disk_reads.h"

namespace qv::walk {

uint64_t thread_disk_reads() {
  struct rusage ru {};
  if (::getrusage(RUSAGE_THREAD, &ru) != 0) {
    thread_local uint64_t calls = 0;
    return ++calls;
  }
  return static_cast<uint64_t>(ru.ru_inblock);
}

}  // namespace qv::walk
