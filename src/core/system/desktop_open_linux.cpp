#include "core/system/desktop_open.h"

#include <vector>

#include "core/base/path_text.h"
#include "core/base/process.h"

namespace qv {

namespace {

// Runs the tool; nothing when it could not be started, else whether it succeeded.
std::optional<bool> run(const std::string& program, const std::vector<std::string>& args) {
  RunResult r = run_process(program, args);
  if (!r.started) return std::nullopt;
  return r.success();
}

}  // namespace

std::optional<bool> desktop_open(const std::string& path) {
  if (auto ran = run("xdg-open", {path})) return ran;
  return run("gio", {"open", path});
}

std::optional<bool> desktop_reveal(const std::string& path) {
  std::optional<bool> asked;
  if (!path.empty() && path[0] == '/') {
    const std::string items = "['file://" + percent_encode_path(path) + "']";
    asked = run("gdbus", {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                          "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                          items, ""});
    if (asked && *asked) return true;
  }
  // No file manager to ask: the folder that holds the item.
  auto parent = parent_path(path);
  std::string folder = !parent ? path : parent->empty() ? std::string(".") : *parent;
  if (!folder.empty() && folder[0] == '-') folder = "./" + folder;
  if (auto opened = desktop_open(folder)) return opened;
  return asked;
}

}  // namespace qv
