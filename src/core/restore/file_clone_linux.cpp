/*
 * Clones through the FICLONE ioctl; any failure, unsupported volume included, answers false.
 */
#include "core/restore/file_clone.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace qv {

bool clone_file_contents(int out, int in) { return ::ioctl(out, FICLONE, in) == 0; }

}  // namespace qv
