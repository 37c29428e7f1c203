#include <array>

#include "core/base/system_folders.h"

namespace qv {

namespace {

// Folders protected themselves (what is inside may be offered).
constexpr std::array<std::string_view, 13> kLinuxFolders = {
    "/boot", "/home", "/root", "/lib", "/lib32", "/lib64", "/libx32",
    "/proc", "/sys",  "/run",  "/srv", "/var",   "/var/lib",
};
// Subtrees protected whole.
constexpr std::array<std::string_view, 11> kLinuxSubtrees = {
    "/etc/",    "/boot/", "/lib/", "/lib32/", "/lib64/",   "/libx32/",
    "/proc/",   "/sys/",  "/dev/", "/run/",   "/var/lib/",
};

}  // namespace

bool is_platform_system_path(std::string_view path) {
  for (auto f : kLinuxFolders)
    if (path == f) return true;
  for (auto s : kLinuxSubtrees)
    if (path.starts_with(s)) return true;
  return false;
}

}  // namespace qv
