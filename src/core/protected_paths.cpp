#include "core/protected_paths.h"

namespace qv {

// Placeholder until the protection rules land.
bool is_protected_path(std::string_view) { return true; }
bool is_caches_or_logs_root(std::string_view) { return false; }
std::vector<std::string> list_cleanable_children(std::string_view) { return {}; }

}  // namespace qv
