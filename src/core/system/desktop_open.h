#pragma once
// Opening, revealing and previewing a path through a Linux desktop, for when
// `open` or `qlmanage` cannot be started. desktop_open_linux.cpp asks the
// desktop's tools, started by name through PATH like every tool:
//
//   open     xdg-open PATH, or gio open PATH when xdg-open cannot be started
//   reveal   gdbus call --session --dest org.freedesktop.FileManager1
//              --object-path /org/freedesktop/FileManager1
//              --method org.freedesktop.FileManager1.ShowItems "['file:///…']" ""
//            (the file manager shows the item selected; the path
//            percent-encoded); when that cannot be started or fails, the
//            parent folder is opened as above
//
// desktop_open_other.cpp has none of these. Each answers as a run of the
// macOS tool would: nothing when no tool could be started (the caller then
// answers the launch error of its own tool), else whether it succeeded.

#include <optional>
#include <string>

namespace qv {

// `path` as handed to the tool (already safe as an argument).
std::optional<bool> desktop_open(const std::string& path);
// `path` as the user gave it; a relative one skips the file manager.
std::optional<bool> desktop_reveal(const std::string& path);

}  // namespace qv
