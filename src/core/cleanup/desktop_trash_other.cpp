/*
 * Answers for a system without the desktop Trash: each query answers no or empty, a move fails
 * with a sentence for the user, and forgetting an entry does nothing.
 */
#include "core/cleanup/desktop_trash.h"

namespace qv {

DesktopTrashSeams& desktop_trash_seams() {
  static DesktopTrashSeams s;
  return s;
}

bool desktop_trash_available() { return false; }

Result<std::string> move_to_desktop_trash(const std::string&) {
  return fail("The desktop Trash is not available on this system.");
}

bool in_desktop_trash(const std::string&) { return false; }

void forget_desktop_trash_entry(const std::string&) {}

std::string volume_top(const std::string&) { return {}; }

}  // namespace qv
