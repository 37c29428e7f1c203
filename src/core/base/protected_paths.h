#pragma once
// Which paths may never be staged, moved to the Trash or offered for removal.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

bool is_protected_path(std::string_view path);
// The home folder's own Library/Caches or Library/Logs (not what is inside).
bool is_caches_or_logs_root(std::string_view path);
// What lies directly inside a folder and may be offered for removal, sorted
// by bytes. Each child is the folder joined with the entry's name as listed,
// so that a name that is not valid UTF-8 still names the entry.
std::vector<std::string> list_cleanable_children(std::string_view folder);

}  // namespace qv
