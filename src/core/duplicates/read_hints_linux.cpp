/*
 * Passes each hint to posix_fadvise over the whole file, ignoring its result.
 */
#include "core/duplicates/read_hints.h"

#include <fcntl.h>

namespace qv::dup {

void hint_sequential(int fd) { (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

void hint_sampled(int fd) { (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM); }

}  // namespace qv::dup
