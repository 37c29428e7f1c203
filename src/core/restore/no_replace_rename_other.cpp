#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "core/restore/no_replace_rename.h"

namespace qv {

std::error_code rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
#if defined(__APPLE__) && defined(RENAME_EXCL)
  if (::renameatx_np(from_dir, from, to_dir, to, RENAME_EXCL) == 0) return {};
  // ENOTSUP: a volume that cannot rename this way (the caller has checked).
  if (errno != ENOTSUP) return std::error_code(errno, std::generic_category());
#endif
  if (::renameat(from_dir, from, to_dir, to) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

}  // namespace qv
