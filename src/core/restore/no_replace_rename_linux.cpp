#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "core/restore/no_replace_rename.h"

namespace qv {

std::error_code rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return {};
  // EINVAL: a file system that cannot rename this way (the caller has checked).
  if (errno != EINVAL && errno != ENOSYS) return std::error_code(errno, std::generic_category());
  if (::renameat(from_dir, from, to_dir, to) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

}  // namespace qv
