#include "core/system/desktop_open.h"

namespace qv {

// Not available here: the caller keeps its tool's launch error.
std::optional<bool> desktop_open(const std::string&) { return std::nullopt; }
std::optional<bool> desktop_reveal(const std::string&) { return std::nullopt; }

}  // namespace qv
