#include "core/cleanup/fs_util.h"

#include <sys/stat.h>

#include "core/util.h"

namespace qv {

bool exists_nofollow(std::string_view path) {
  if (has_nul(path)) return false;
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0;
}

bool exists_follow(std::string_view path) {
  if (has_nul(path)) return false;
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0;
}

std::optional<std::string> last_component(std::string_view path) {
  // Trailing "/" and "/." pieces name the same folder.
  for (;;) {
    if (!path.empty() && path.back() == '/') {
      path.remove_suffix(1);
    } else if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  if (path.empty() || path == ".") return std::nullopt;
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return std::string(name);
}

std::string label_of(std::string_view path) {
  auto name = last_component(path);
  if (name && is_valid_utf8(*name)) return *name;
  return utf8_lossy(path);
}

}  // namespace qv
