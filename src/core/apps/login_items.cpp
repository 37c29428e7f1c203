/*
 * Lists what starts at login by running two tools and reading two folders, turning each source's
 * output or directory entries into LoginItem records. list_login_items gathers them in a fixed
 * order: background items, then System Events login items, then the user's launch agents and then
 * the machine's. merge_login_items then drops repeats and sorts, so when a name and path repeat,
 * the item from the earlier source is kept. The parsers repair invalid UTF-8 in the tool output
 * before splitting it into lines.
 */
#include "core/apps/login_items.h"

#include <dirent.h>

#include <algorithm>
#include <unordered_set>

#include "core/apps/apps.h"
#include "core/base/paths.h"
#include "core/base/process.h"
#include "core/base/settings.h"
#include "core/base/util.h"

namespace qv {

namespace {

// Lines ended by a line feed, a carriage return before it dropped; the text
// after the last line feed is a line too.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  // Example: "a\r\nb" gives "a" then "b". "a\n" gives only "a", because a final line feed leaves
  // nothing behind, while an empty line between two line feeds is passed on as empty.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

void write_json(JsonWriter& w, const LoginItem& item) {
  w.begin_object();
  w.field("name", item.name);
  w.field("path", item.path);
  w.field("kind", item.kind);
  w.field("enabled", item.enabled);
  w.field("allowed", item.allowed);
  w.field("source", item.source);
  w.end_object();
}

void push_background_item(std::vector<LoginItem>& out, const BackgroundEntry& entry) {
  // An entry with no Name line is dropped, and this also discards the empty entry flushed by the
  // first header line.
  if (!entry.name) return;
  // A missing type becomes "item", which matches none of the wanted words below, so such an entry
  // is dropped. Matching uses the lower-cased type, but kind keeps the original text.
  const std::string type = entry.type.value_or("item");
  const std::string t = to_lower_unicode(type);
  const bool wanted = contains(t, "login") || contains(t, "agent") || contains(t, "background") || t.starts_with("app ");
  if (!wanted || contains(t, "quicklook") || contains(t, "spotlight")) return;
  LoginItem item;
  item.name = *entry.name;
  if (entry.url && !entry.url->empty() && *entry.url != "(null)") item.path = *entry.url;
  item.kind = type;
  // Both flags are case-sensitive substring tests on the raw disposition. With no disposition both
  // are false, unlike the true defaults the other sources keep.
  item.enabled = entry.disposition && contains(*entry.disposition, "enabled");
  item.allowed = entry.disposition && contains(*entry.disposition, "allowed");
  item.source = "Background Items";
  out.push_back(std::move(item));
}

std::vector<LoginItem> parse_background_items(std::string_view output) {
  std::vector<LoginItem> out;
  const std::string text = utf8_lossy(output);
  BackgroundEntry entry;
  // Maps each line prefix to the entry member it fills, so one loop handles all four. A repeated
  // prefix within one entry overwrites the earlier value.
  static constexpr std::pair<std::string_view, std::optional<std::string> BackgroundEntry::*> kFields[] = {
      {"Name: ", &BackgroundEntry::name},
      {"Type: ", &BackgroundEntry::type},
      {"Disposition: ", &BackgroundEntry::disposition},
      {"URL: ", &BackgroundEntry::url},
  };
  for_each_line(text, [&](std::string_view raw) {
    const std::string line = trim_unicode(raw);
    // A "#...:" header ends the entry collected so far and starts a new one. Field lines before
    // the first header fill an entry that is flushed here like any other.
    if (line.starts_with('#') && contains(raw, ":")) {
      push_background_item(out, entry);
      entry = {};
      return;
    }
    for (const auto& [prefix, field] : kFields)
      if (line.starts_with(prefix)) {
        entry.*field = trim_unicode(std::string_view(line).substr(prefix.size()));
        return;
      }
  });
  // The last entry has no header after it, so it is flushed once the loop ends.
  push_background_item(out, entry);
  return out;
}

std::vector<LoginItem> parse_login_items(std::string_view output) {
  std::vector<LoginItem> out;
  const std::string text = utf8_lossy(output);
  for_each_line(text, [&](std::string_view line) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;  // fewer than two fields
    std::string name = trim_unicode(line.substr(0, tab));
    if (name.empty()) return;
    std::string_view rest = line.substr(tab + 1);
    LoginItem item;
    item.name = std::move(name);
    // The path is the second field, up to the next tab, and the third (hidden) field is not read.
    // Example: "Foo\t/Applications/Foo.app\tfalse" gives name "Foo" and path
    // "/Applications/Foo.app".
    item.path = trim_unicode(rest.substr(0, rest.find('\t')));
    item.kind = "login item";
    item.source = "Login Items";
    out.push_back(std::move(item));
  });
  return out;
}

std::vector<LoginItem> launch_agent_items(const std::string& folder) {
  std::vector<LoginItem> out;
  // opendir takes a C string, which would end at an embedded NUL and name a different folder, so
  // such a path yields nothing.
  if (has_nul(folder)) return out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !has_extension(name, "plist")) continue;
    const std::string stem = *file_stem(name);
    LoginItem item;
    // A stem that is not valid UTF-8 is shown as "LaunchAgent", while the path is kept with its
    // invalid bytes replaced.
    item.name = is_valid_utf8(stem) ? stem : "LaunchAgent";
    item.path = utf8_lossy(path_join(folder, name));
    item.kind = "launch agent";
    item.source = "LaunchAgents";
    out.push_back(std::move(item));
  }
  ::closedir(d);
  return out;
}

const std::string& login_items_script() {
  // Built once and reused. Each login item becomes one line of name, tab, path, tab, hidden, with
  // lines joined by line feeds, which is the layout parse_login_items reads.
  static const std::string script =
      "\n"
      "tell application \"System Events\"\n"
      "  set out to {}\n"
      "  repeat with i in login items\n"
      "    set end of out to (name of i) & tab & (path of i as text) & tab & (hidden of i as string)\n"
      "  end repeat\n"
      "  set AppleScript's text item delimiters to linefeed\n"
      "  return out as text\n"
      "end tell\n";
  return script;
}

std::vector<LoginItem> merge_login_items(std::vector<LoginItem> gathered) {
  std::vector<LoginItem> items;
  std::unordered_set<std::string> seen;
  for (auto& i : gathered)
    if (seen.insert(i.name + "|" + i.path).second) items.push_back(std::move(i));
  std::vector<std::pair<std::string, LoginItem>> keyed;
  keyed.reserve(items.size());
  for (auto& i : items) keyed.emplace_back(to_lower_unicode(i.name), std::move(i));
  // Example: (b, enabled), (A, disabled), (a, enabled) come out as a, b, A.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.enabled != b.second.enabled) return a.second.enabled;
    return a.first < b.first;  // byte order of the lower-cased names
  });
  items.clear();
  for (auto& [lower, i] : keyed) items.push_back(std::move(i));
  return items;
}

std::vector<LoginItem> list_login_items() {
  std::vector<LoginItem> all;
  // Its exit status is not looked at: what it printed is used.
  RunResult btm = run_process("sfltool", {"dumpbtm"});
  // sfltool's output is read whenever the tool started, but the script's output only when it
  // succeeded, so a failed osascript run adds nothing.
  if (btm.started) all = parse_background_items(btm.out);

  RunResult script = run_process("osascript", {"-e", login_items_script()});
  if (script.success())
    for (auto& i : parse_login_items(script.out)) all.push_back(std::move(i));

  // With no home folder neither LaunchAgents folder is read, not even the machine's one named in
  // settings.
  if (auto home = home_folder()) {
    for (const auto& folder : {path_join(*home, "Library/LaunchAgents"), settings().system_launch_agents})
      for (auto& i : launch_agent_items(folder)) all.push_back(std::move(i));
  }
  return merge_login_items(std::move(all));
}

}  // namespace qv
