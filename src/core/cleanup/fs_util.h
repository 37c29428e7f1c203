#pragma once
// Small file-system questions the cleanup and restore code asks often.

#include <string>
#include <string_view>

namespace qv {

// Something exists at the path, the path itself examined (a dangling link counts).
bool exists_nofollow(std::string_view path);
// The path can be examined with links followed (stat succeeds).
bool exists_follow(std::string_view path);

// The label of a path: its last component when that is valid UTF-8, otherwise
// the whole path (with invalid bytes replaced).
std::string label_of(std::string_view path);

}  // namespace qv
