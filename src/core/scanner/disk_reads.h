#pragma once
// How many blocks the calling thread has had to read from a storage device
// so far (Linux: the thread's file system inputs). The walk asks it after a
// slow folder read: a read that grew it waited on the disk, one that did not
// was only held up (the machine busy, the thread preempted), and more
// readers would not help it. Where the platform cannot tell, every call
// answers more than the last.

#include <cstdint>

namespace qv::walk {

uint64_t thread_disk_reads();

}  // namespace qv::walk
