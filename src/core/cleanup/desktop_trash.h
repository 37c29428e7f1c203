#pragma once
// The desktop's own Trash, for a system where the file manager cannot be
// asked through osascript: the Trash that desktop file managers on Linux
// share (the freedesktop.org layout). desktop_trash_linux.cpp implements it;
// desktop_trash_other.cpp answers that it is not available.
//
// Layout. A Trash folder holds files/<name> (the item itself) and
// info/<name>.trashinfo:
//
//   [Trash Info]
//   Path=/Users/alice/My%20Notes.txt      (percent-encoded)
//   DeletionDate=2024-05-01T14:03:09      (local time)
//
// Items on the file system of the home Trash go to $XDG_DATA_HOME/Trash, or
// ~/.local/share/Trash when XDG_DATA_HOME is unset, empty or not absolute.
// XDG_DATA_HOME is the one setting besides HOME that the program reads from
// the environment, and only here: it is where the desktop keeps that Trash,
// so a different place would be a Trash that the desktop never shows.
// Items on another file system go to $top/.Trash-$uid at the top of their
// own file system (created with mode 0700 when missing; used only when it is
// a real folder of the user's), with Path= relative to $top, so that the
// volume keeps its Trash wherever it is mounted next.
//
// A move is always one rename, never a copy: an item that cannot be renamed
// into its Trash fails. The info file is created exclusively (O_EXCL) before
// the rename, under the first free name ("a.txt", "a 2.txt", "a 3.txt", ...)
// and removed again when the rename fails, so no info file ever describes an
// item that is not there and a name taken by another program is never reused.

#include <functional>
#include <optional>
#include <string>

#include "core/base/result.h"

namespace qv {

// Whether this system has the desktop's Trash at all.
bool desktop_trash_available();

// Moves the item at `path` (absolute, normalised; a link itself, not its
// target) into its desktop Trash. Answers where it now lies, or the text for
// the user: the system's text of the failure, or a sentence naming the
// Trash folder that could not be made or used.
Result<std::string> move_to_desktop_trash(const std::string& path);

// Whether `path` is an entry directly in the files folder of a desktop
// Trash: the home Trash's, or that of a $top/.Trash-$uid folder at the top
// of its file system.
bool in_desktop_trash(const std::string& path);

// After the entry `path` of a desktop Trash came back out: removes its info
// file, so that the desktop no longer lists it. Does nothing for any other
// path, and nothing is reported.
void forget_desktop_trash_entry(const std::string& path);

// The top of the file system that holds `path`: its highest ancestor on the
// same device (path itself included; links not followed). Empty when `path`
// cannot be examined.
std::string volume_top(const std::string& path);

// Seams for tests; empty functions mean the real calls.
struct DesktopTrashSeams {
  // The rename of the item into files/: 0 or an errno.
  std::function<int(const std::string& from, const std::string& to)> rename;
  // Answers a folder to treat the item as lying on another file system whose
  // top is that folder; nothing for the real answer.
  std::function<std::optional<std::string>(const std::string& path)> volume_top;
};
DesktopTrashSeams& desktop_trash_seams();

}  // namespace qv
