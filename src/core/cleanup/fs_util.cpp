/*
 * Answers existence and labelling questions about a path, with one system call at most.
 */
#include "core/cleanup/fs_util.h"

#include <sys/stat.h>

#include "core/base/path_text.h"
#include "core/base/util.h"

namespace qv {

bool exists_nofollow(std::string_view path) {
  // c_str() would end the path at the NUL byte and name another file, so such a path counts as
  // absent.
  if (has_nul(path)) return false;
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0;
}

bool exists_follow(std::string_view path) {
  if (has_nul(path)) return false;
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0;
}

std::string label_of(std::string_view path) {
  auto name = last_component(path);
  if (name && is_valid_utf8(*name)) return std::string(*name);
  return utf8_lossy(path);
}

}  // namespace qv
