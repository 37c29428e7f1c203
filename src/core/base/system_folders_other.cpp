#include "core/base/system_folders.h"

namespace qv {

// No system folders beyond the macOS ones that protected_paths.cpp lists.
bool is_platform_system_path(std::string_view) { return false; }

}  // namespace qv
