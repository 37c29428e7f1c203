#pragma once
// What starts when the user logs in, gathered from three sources: the
// system's background-task database (`sfltool dumpbtm`), the login items that
// System Events reports (an AppleScript run by `osascript`), and the launch
// agent property lists of the user and of the machine. Read only: nothing is
// changed, and a source that cannot be read adds nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace qv {

struct LoginItem {
  std::string name;
  std::string path;
  std::string kind;
  bool enabled = true;
  bool allowed = true;
  std::string source;
};
void write_json(JsonWriter& w, const LoginItem& item);

// The four values gathered for one background entry; each may be absent.
struct BackgroundEntry {
  std::optional<std::string> name, type, disposition, url;
};
// Appends the entry as a "Background Items" item when it has a name and a
// login, agent, background or "app " type (never a Quick Look or Spotlight
// one); otherwise adds nothing.
void push_background_item(std::vector<LoginItem>& out, const BackgroundEntry& entry);

// The items of `sfltool dumpbtm` output: entries are opened by "#N:" lines.
std::vector<LoginItem> parse_background_items(std::string_view output);
// The items of the login-items script's output: name, tab, path (, hidden).
std::vector<LoginItem> parse_login_items(std::string_view output);
// The "*.plist" entries of one LaunchAgents folder, in listing order.
std::vector<LoginItem> launch_agent_items(const std::string& folder);

// The script that asks System Events for the login items.
const std::string& login_items_script();

// Drops repeated name|path keys (the first stays), then orders enabled items
// first and each group by lower-cased name, equal names in gathered order.
std::vector<LoginItem> merge_login_items(std::vector<LoginItem> gathered);

// The command: all three sources, merged.
std::vector<LoginItem> list_login_items();

}  // namespace qv
