#pragma once
// The system folders of the platform the program runs on that the macOS
// folders of protected_paths.cpp do not reach: on Linux /boot, /home, /proc,
// /var/lib, ... (system_folders_linux.cpp). Elsewhere there are none beyond
// those (system_folders_other.cpp), and protected_paths.cpp's list is all.

#include <string_view>

namespace qv {

// Whether `path` (normalised: absolute, no trailing "/") is one of these
// folders itself or lies in one of the subtrees that are protected whole.
bool is_platform_system_path(std::string_view path);

}  // namespace qv
