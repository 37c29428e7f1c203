#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "core/restore/no_replace_rename.h"

namespace qv {

int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL: a file system that cannot rename this way (the caller has checked).
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

}  // namespace qv
