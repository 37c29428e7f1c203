/*
 * Implements the system commands: it turns the software update tool's text into a list of items
 * with a message, opens System Settings panes through `open` links with an optional second link,
 * and reveals, opens or previews a path with `open` or `qlmanage`, handing over to the desktop's
 * tools only when those cannot be started. Path commands refuse a path containing NUL with EINVAL
 * before any tool runs. register_system_commands binds each command name to a lambda that reads
 * its arguments and wraps the answer as an outcome.
 */
#include "core/system/system_commands.h"

#include <cerrno>

#include <fmt/format.h>

#include "core/system/desktop_open.h"
#include "core/system/commands.h"
#include "core/base/dispatch.h"
#include "core/base/process.h"
#include "core/base/util.h"

namespace qv {

void write_json(JsonWriter& w, const SoftwareUpdate& u) {
  w.begin_object();
  w.field("name", u.name);
  w.field("version", u.version);
  w.field("sizeLabel", u.sizeLabel);
  w.field("recommended", u.recommended);
  w.field("detail", u.detail);
  w.end_object();
}

void write_json(JsonWriter& w, const SoftwareUpdateList& l) {
  w.begin_object();
  w.key("items");
  write_json(w, l.items);
  w.field("checkedAt", l.checkedAt);
  w.field("message", l.message);
  w.end_object();
}

// ---------------------------------------------------------------------------
// Software updates

UpdateLabel split_update_label(std::string_view label) {
  // Only the last dash counts: "Tool-beta" has "beta" after it, which does not begin with a digit,
  // so the whole label becomes the name with an empty version; a label without a dash is handled
  // the same way.
  auto dash = label.rfind('-');
  if (dash != std::string_view::npos) {
    std::string_view rest = label.substr(dash + 1);
    if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9')
      return {std::string(label.substr(0, dash)), std::string(rest)};
  }
  return {std::string(label), {}};
}

namespace {

// substr clamps to the end of `s`, so a prefix longer than `s` simply compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// The full label stays in `detail`; the size stays empty until a "Size: " line fills it.
SoftwareUpdate item_from_label(const std::string& label, bool recommended) {
  UpdateLabel parts = split_update_label(label);
  SoftwareUpdate u;
  u.name = std::move(parts.name);
  u.version = std::move(parts.version);
  u.recommended = recommended;
  u.detail = label;
  return u;
}

}  // namespace

// Works line by line: a label line starts a new item and the Title, Size, Recommended and Version
// lines after it fill that item. Once any item exists, every other line is only read into the
// current item, so bare starred lines become items only before the first label.
std::vector<SoftwareUpdate> parse_software_updates(std::string_view text) {
  std::vector<SoftwareUpdate> items;
  std::optional<SoftwareUpdate> cur;
  // Pushing the previous item here means each label closes the one before; the last open item is
  // pushed after the loop.
  auto start_item = [&](std::string_view x) {
    if (cur) items.push_back(std::move(*cur));
    cur = item_from_label(trim_unicode(x), false);
  };

  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Drops the carriage return of a CRLF line so trimming and prefix checks see the same text as
    // with LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string t = trim_unicode(line);
    if (t.empty()) continue;
    const std::string_view tv = t;

    if (starts_with(tv, "* Label: ")) {
      start_item(tv.substr(9));
      continue;
    }
    if (starts_with(tv, "*")) {
      const std::string r = trim_unicode(tv.substr(1));
      // Accepts a star, optional blanks and one or more repeated "Label:" prefixes: "*Label:Label:
      // X-1.0" strips both prefixes, and start_item trims the rest to "X-1.0", giving name "X" and
      // version "1.0".
      if (r.size() >= 6 && starts_with(r, "Label:")) {
        std::string_view x = r;
        while (starts_with(x, "Label:")) x.remove_prefix(6);
        start_item(x);
        continue;
      }
    }
    if (cur) {
      if (starts_with(tv, "Title: ")) {
        std::string_view rest = tv.substr(7);
        // The name stops at the first comma: "Title: Safari, Version: 17.4" gives "Safari".
        cur->name = trim_unicode(rest.substr(0, rest.find(',')));
      } else if (starts_with(tv, "Size: ")) {
        cur->sizeLabel = trim_unicode(tv.substr(6));
      } else if (contains(tv, "Recommended: YES")) {
        cur->recommended = true;
      } else if (starts_with(tv, "Version: ")) {
        cur->version = trim_unicode(tv.substr(9));
      }
      continue;
    }
    // Reached only before the first label; a starred line mentioning "Label:" that the checks
    // above did not accept is skipped rather than turned into an item.
    if (!starts_with(tv, "*")) continue;
    if (contains(tv, "Label:")) continue;
    std::string_view stars = tv;
    while (starts_with(stars, "*")) stars.remove_prefix(1);
    const std::string s = trim_unicode(stars);
    // A starred line whose text contains "finding" in any letter case is not an item.
    if (s.empty() || contains(to_lower_unicode(s), "finding")) continue;
    items.push_back(item_from_label(s, true));
  }
  if (cur) items.push_back(std::move(*cur));
  return items;
}

SoftwareUpdateList software_updates_from_text(std::string_view text, int64_t checked_at) {
  SoftwareUpdateList l;
  l.checkedAt = checked_at;
  // This case-insensitive check wins even if the text also lists items.
  if (contains(to_lower_unicode(text), "no new software available")) {
    l.message = "No new software available \u2014 your Mac is up to date.";
    return l;
  }
  l.items = parse_software_updates(text);
  const size_t n = l.items.size();
  // One item gives "Found 1 update.", three give "Found 3 updates."; with no items, text that is
  // not blank gets the nothing-actionable message and blank text gets the try-again one.
  if (n > 0) {
    l.message = fmt::format("Found {} update{}.", n, n == 1 ? "" : "s");
  } else if (!trim_unicode(text).empty()) {
    l.message = "Checked Software Update \u2014 nothing actionable found.";
  } else {
    l.message =
        "No updates listed. Try again, or open System Settings \u2192 General \u2192 Software Update.";
  }
  return l;
}

SoftwareUpdateList list_software_updates() {
  const int64_t checked_at = now_unix();
  RunResult r = run_process("softwareupdate", {"-l"});
  // Only a launch failure ends here; a run that started but failed still has its text parsed.
  if (!r.started) {
    SoftwareUpdateList l;
    l.checkedAt = checked_at;
    l.message = "Could not run Software Update.";
    return l;
  }
  std::string text = utf8_lossy(r.out);
  // The line break keeps a last output line without one from merging with the first error line.
  text.push_back('\n');
  text += utf8_lossy(r.err);
  return software_updates_from_text(text, checked_at);
}

// ---------------------------------------------------------------------------
// Settings panes, reveal, open, preview

namespace {

// How one run of a tool ended, for the commands that only look at success.
// The tools here only show something; their output is read and dropped so it
// can neither block them nor reach our own standard output. Answers whether
// the tool succeeded; fails with the system's text when it could not start.
Result<bool> run_tool(const std::string& program, const std::vector<std::string>& args) {
  RunResult r = run_process(program, args);
  if (!r.started) return fail(r.spawn_error);
  return r.success();
}

std::string settings_link(std::string_view pane, std::string_view anchor) {
  // Example: pane "com.apple.preference.security" and anchor "Privacy_AllFiles" give
  // "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles".
  std::string link = fmt::format("x-apple.systempreferences:{}", pane);
  if (!anchor.empty()) link += fmt::format("?{}", anchor);
  return link;
}

// Opens the first link; the second (when given) only after the first ran and
// did not succeed.
Result<void> open_pane(const std::string& first, const std::optional<std::string>& second,
                       const char* failure) {
  auto ran = run_tool("open", {first});
  // A launch failure of the first link returns at once; the second link is tried only after a run
  // that failed.
  if (!ran) return fail(ran.error());
  if (*ran) return {};
  if (second) {
    auto again = run_tool("open", {*second});
    if (!again) return fail(again.error());
    if (*again) return {};
  }
  return fail(failure);
}

// A tool that could not be started hands over to the desktop's (a Linux
// desktop has no `open` or `qlmanage`); when the desktop has none either,
// the first tool's launch error stands. `desktop` runs only in that case.
template <typename Desktop>
Result<bool> or_desktop(Result<bool> ran, Desktop desktop) {
  // Trace: when the tool cannot start and the desktop returns false, the answer is a success
  // holding false, which the callers turn into their own failure text; when the desktop returns
  // nothing, the launch error stays.
  if (ran) return ran;
  if (std::optional<bool> other = desktop()) return *other;
  return ran;
}

// Paths with a NUL character never reach a system call.
bool path_is_passable(const std::string& path) { return !has_nul(path); }

}  // namespace

std::string path_argument(const std::string& path) {
  if (!path.empty() && path[0] == '-') return "./" + path;
  return path;
}

Result<void> open_fda_settings() {
  return open_pane(settings_link("com.apple.preference.security", "Privacy_AllFiles"), std::nullopt,
                   "Failed to open System Settings");
}

Result<void> open_login_items_settings() {
  return open_pane(settings_link("com.apple.LoginItems-Settings.extension", ""),
                   settings_link("com.apple.preference.users", "LoginItems"),
                   "Could not open Login Items settings");
}

Result<void> open_software_update_settings() {
  return open_pane(settings_link("com.apple.Software-Update-Settings.extension", ""),
                   settings_link("com.apple.preferences.softwareupdate", ""),
                   "Could not open Software Update settings");
}

Result<void> reveal_in_finder(const std::string& path) {
  if (!path_is_passable(path)) return fail(os_error_text(EINVAL));
  // The desktop gets the path as given, not the "./" form, because desktop_reveal tests for a
  // leading "/" and protects a leading "-" itself.
  auto ran = or_desktop(run_tool("open", {"-R", path_argument(path)}), [&] { return desktop_reveal(path); });
  if (!ran) return fail(ran.error());
  if (*ran) return {};
  return fail("Failed to reveal in Finder");
}

Result<void> open_path(const std::string& path) {
  if (!path_is_passable(path)) return fail(os_error_text(EINVAL));
  // Unlike reveal, the desktop opener receives the "./"-prefixed argument.
  auto ran = or_desktop(run_tool("open", {path_argument(path)}), [&] { return desktop_open(path_argument(path)); });
  if (!ran) return fail(ran.error());
  if (*ran) return {};
  return fail("Failed to open path");
}

Result<void> quick_look(const std::string& path) {
  if (!path_is_passable(path)) return fail(os_error_text(EINVAL));
  auto ran = or_desktop(run_tool("qlmanage", {"-p", path_argument(path)}),
                        [&] { return desktop_open(path_argument(path)); });
  if (!ran) return fail(ran.error());
  // Only a launch failure is an error here; a preview run that ended without success still answers
  // success.
  return {};
}

// ---------------------------------------------------------------------------
// Home, access, volume

std::string get_home_path() { return home_or_users(); }

FdaStatus check_fda() { return probe_full_disk_access(); }

std::string copy_path(const std::string& path) { return path; }

VolumeInfo get_volume(const std::optional<std::string>& path) {
  // Without a path the figures are those of the home folder.
  return volume_info(path ? *path : home_or_users());
}

// ---------------------------------------------------------------------------

namespace {

// The text is written as a JSON string value, so quotes and control characters in a path are
// escaped.
Outcome text_outcome(const std::string& s) {
  JsonWriter w;
  w.value(s);
  return Outcome::value(w.take());
}

}  // namespace

void register_system_commands(CommandTable& t) {
  t.add("get_home_path", [](CommandContext&, Args&) { return text_outcome(get_home_path()); });
  t.add("check_fda", [](CommandContext&, Args&) { return json_outcome(check_fda()); });
  t.add("open_fda_settings", [](CommandContext&, Args&) { return to_outcome(open_fda_settings()); });
  t.add("open_login_items_settings",
        [](CommandContext&, Args&) { return to_outcome(open_login_items_settings()); });
  t.add("open_software_update_settings",
        [](CommandContext&, Args&) { return to_outcome(open_software_update_settings()); });
  t.add("list_software_updates", [](CommandContext&, Args&) { return json_outcome(list_software_updates()); });
  t.add("reveal_in_finder", [](CommandContext&, Args& a) {
    std::string path = a.text("path");
    return to_outcome(reveal_in_finder(path));
  });
  t.add("open_path", [](CommandContext&, Args& a) {
    std::string path = a.text("path");
    return to_outcome(open_path(path));
  });
  t.add("quick_look", [](CommandContext&, Args& a) {
    std::string path = a.text("path");
    return to_outcome(quick_look(path));
  });
  t.add("copy_path", [](CommandContext&, Args& a) {
    std::string path = a.text("path");
    return text_outcome(copy_path(path));
  });
  t.add("get_volume", [](CommandContext&, Args& a) {
    // An absent path stays absent here, so get_volume falls back to the home folder.
    std::optional<std::string> path = a.opt_text("path");
    return json_outcome(get_volume(path));
  });
}

}  // namespace qv
