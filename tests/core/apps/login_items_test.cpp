// Login and background items: the three parsers as tables, the merge and
// its order, and the command over the sfltool and osascript stand-ins.

#include <gtest/gtest.h>

#include "core/apps/apps_fixture.h"
#include "core/apps/login_items.h"

using namespace qv;
using namespace qv::test;

namespace {

// name|path|kind|enabled allowed|source, one text per item, for short tables.
std::vector<std::string> rows(const std::vector<LoginItem>& items) {
  // Flattens each item into one string with its flags as two letters, E for enabled and A for
  // allowed, so enabled but not allowed reads "E-".
  std::vector<std::string> out;
  for (const auto& i : items)
    out.push_back(i.name + "|" + i.path + "|" + i.kind + "|" + (i.enabled ? "E" : "-") + (i.allowed ? "A" : "-") +
                  "|" + i.source);
  return out;
}

// Builds one record in the dump's layout: " #n:", then UUID, optional Name, Developer Name,
// optional Type, Disposition and URL, and a closing Generation line. Passing an empty string drops
// that line, so cases can test a missing field.
std::string entry(const std::string& n, const std::string& name, const std::string& type,
                  const std::string& disposition = "[enabled, allowed, visible, notified] (0xb)",
                  const std::string& url = "file:///Applications/X.app/") {
  std::string s = " #" + n + ":\n                 UUID: 6A1C-" + n + "\n";
  if (!name.empty()) s += "                 Name: " + name + "\n";
  s += "       Developer Name: Example Corp\n";
  if (!type.empty()) s += "                 Type: " + type + "\n";
  if (!disposition.empty()) s += "          Disposition: " + disposition + "\n";
  if (!url.empty()) s += "                  URL: " + url + "\n";
  return s + "           Generation: 1\n";
}

// Lines that come before the first entry. Cases that prepend them expect the same items as without
// them, so header text must never turn into an item.
const char kHeader[] =
    "========================\n Records for UID 501 : 1A2B\n========================\n\n ServiceManagement migrated: "
    "true\n\n Items:\n\n";

class LoginItems : public AppsTest {
 protected:
  // Writes the text to "<scratch>/<key>.txt" and sets the environment variable named by the key to
  // that file's path.
  void write_fixture(const std::string& env_key, const std::string& text) {
    const std::string f = scratch() + "/" + env_key + ".txt";
    write_text(f, text);
    env(env_key.c_str(), f);
  }
};

}  // namespace

// The type decides what is kept. Legacy agent, "app " with its blank, login item, Background App
// and agent are kept, while daemon, developer, quicklook, Spotlight and "application" are dropped.
// The enabled and allowed flags come from words in Disposition, so no Disposition gives "--".
TEST(BackgroundItems, ParsingTable) {
  const std::string bg = "|Background Items";
  struct Case {
    const char* what;
    std::string output;
    std::vector<std::string> want;
  } cases[] = {
      {"legacy agent", entry("1", "Helper", "legacy agent (0x10010)", "[enabled, allowed, visible] (0x3)",
                             "file:///Library/LaunchAgents/com.example.helper.plist"),
       {"Helper|file:///Library/LaunchAgents/com.example.helper.plist|legacy agent (0x10010)|EA" + bg}},
      {"daemon", entry("1", "D", "daemon (0x10)"), {}},
      {"developer", entry("1", "D", "developer (0x20)"), {}},
      {"app and a blank", entry("1", "Notes", "app (0x2)"), {"Notes|file:///Applications/X.app/|app (0x2)|EA" + bg}},
      {"app without a blank", entry("1", "Notes", "application"), {}},
      {"login item", entry("1", "L", "login item (0x4)"), {"L|file:///Applications/X.app/|login item (0x4)|EA" + bg}},
      {"background", entry("1", "B", "Background App"), {"B|file:///Applications/X.app/|Background App|EA" + bg}},
      {"quicklook", entry("1", "Q", "quicklook agent (0x1000)"), {}},
      {"spotlight", entry("1", "S", "Spotlight agent"), {}},
      {"disabled and allowed", entry("1", "H", "agent", "[disabled, allowed, visible] (0x2)"),
       {"H|file:///Applications/X.app/|agent|-A" + bg}},
      {"no disposition", entry("1", "H", "agent", ""), {"H|file:///Applications/X.app/|agent|--" + bg}},
      {"(null) URL", entry("1", "H", "agent", "[enabled]", "(null)"), {"H||agent|E-" + bg}},
      {"no URL", entry("1", "H", "agent", "[enabled]", ""), {"H||agent|E-" + bg}},
      {"no type", entry("1", "H", ""), {}},
      {"no name", entry("1", "", "agent"), {}},
      {"two in a row", kHeader + entry("1", "One", "agent") + entry("2", "Two", "login item"),
       {"One|file:///Applications/X.app/|agent|EA" + bg, "Two|file:///Applications/X.app/|login item|EA" + bg}},
      // The first entry has no Type, so the second's values never mix with it.
      {"values end with their entry", entry("1", "One", "") + entry("2", "", "agent"), {}},
      {"a # line without a colon goes on", " #1:\n Name: A\n # note\n Type: agent\n", {"A||agent|--" + bg}},
      {"later values replace earlier", " #1:\n Name: A\n Name:   B  \n Type: agent\r\n URL: u\r\n",
       {"B|u|agent|--" + bg}},
      {"prefix needs its blank", " #1:\n Name:A\n Type: agent\n", {}},
      {"invalid UTF-8 replaced", " #1:\n Name: Caf\xff\n Type: agent\n", {"Caf\ufffd||agent|--" + bg}},
      {"empty", "", {}},
  };
  // The case label is attached to each failure so a broken row in the table can be named.
  for (const auto& c : cases) EXPECT_EQ(rows(parse_background_items(c.output)), c.want) << c.what;
}

// Each line is name, tab, path and an optional third field, with the fields trimmed. The third
// field never changes the flags, so "false" still gives "EA". A line with no tab, or whose trimmed
// name is empty, is skipped, and an empty path is kept as "".
TEST(SystemEventsLoginItems, ParsingTable) {
  const std::string li = "|login item|EA|Login Items";
  struct Case {
    std::string output;
    std::vector<std::string> want;
  } cases[] = {
      {"Notes\t/Applications/Notes.app\tfalse\n", {"Notes|/Applications/Notes.app" + li}},
      {"  Notes \t /Applications/Notes.app \ttrue", {"Notes|/Applications/Notes.app" + li}},
      {"A\t\tfalse\r\nB\t/b\r\n", {"A|" + li, "B|/b" + li}},
      {"NoTab\n\t/x\tfalse\n \t/y\n\n", {}},
      {"A\t/a\tfalse\nA\t/a\tfalse", {"A|/a" + li, "A|/a" + li}},  // merging drops repeats, not the parser
  };
  for (const auto& c : cases) EXPECT_EQ(rows(parse_login_items(c.output)), c.want) << c.output;
}

// Each name below probes the filter. Only a lowercase ".plist" suffix with a non-empty stem is
// kept, so "Upper.PLIST", "noext" and ".plist" give nothing. The item name is the file name minus
// ".plist", as in "x.y.plist" giving "x.y". When the name has invalid UTF-8, the path gets U+FFFD
// and the name becomes "LaunchAgent".
TEST_F(LoginItems, LaunchAgentFolders) {
  for (const char* n : {"com.example.a.plist", "Upper.PLIST", "noext", ".plist", "x.y.plist", "bad\xff.plist"})
    write_text(agents_ + "/" + n, "<plist/>");
  auto items = launch_agent_items(agents_);
  std::vector<std::string> got = rows(items);
  // The folder is listed in an order the test does not fix, so both sides are compared sorted.
  std::sort(got.begin(), got.end());
  const std::string la = "|launch agent|EA|LaunchAgents";
  EXPECT_EQ(got, (std::vector<std::string>{"LaunchAgent|" + agents_ + "/bad\ufffd.plist" + la,
                                           "com.example.a|" + agents_ + "/com.example.a.plist" + la,
                                           "x.y|" + agents_ + "/x.y.plist" + la}));
  // A folder that does not exist yields an empty list rather than failing.
  EXPECT_TRUE(launch_agent_items(scratch() + "/missing").empty());
}

// Repeats share a name and a path regardless of source, and the first one seen is kept. Enabled
// items come before disabled ones. Within each group names sort without regard to ASCII case:
// "Alpha" at /a, "alpha" at /a2, then "Alpha" at /other. "Éclair" comes after "beta" because its
// first byte 0xC3 sorts above every ASCII letter.
TEST(LoginItemsMerge, DropsRepeatsAndOrders) {
  auto item = [](std::string name, std::string path, bool enabled, std::string source) {
    LoginItem i;
    i.name = std::move(name);
    i.path = std::move(path);
    i.kind = "k";
    i.enabled = enabled;
    i.source = std::move(source);
    return i;
  };
  auto got = merge_login_items({
      item("beta", "/b", true, "Background Items"),
      item("Off", "/o", false, "Background Items"),
      item("Alpha", "/a", true, "Login Items"),
      item("alpha", "/a2", true, "LaunchAgents"),
      item("beta", "/b", true, "Login Items"),     // same key as the first: dropped
      item("Alpha", "/other", true, "LaunchAgents"),  // same name, another path: kept
      item("\xc3\x89" "clair", "/e", true, "LaunchAgents"),
      item("ant", "/n", false, "LaunchAgents"),
  });
  std::vector<std::string> names;
  for (const auto& i : got) names.push_back(i.name + "@" + i.path + "@" + i.source);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha@/a@Login Items", "alpha@/a2@LaunchAgents",
                                             "Alpha@/other@LaunchAgents", "beta@/b@Background Items",
                                             "\xc3\x89" "clair@/e@LaunchAgents", "ant@/n@LaunchAgents",
                                             "Off@/o@Background Items"}));
}

TEST_F(LoginItems, ThreeSourcesThroughTheStandIns) {
  const std::string btm = kHeader + entry("1", "Sync", "agent", "[disabled, allowed] (0x2)", "(null)") +
                          entry("2", "Notes", "app (0x2)", "[enabled, allowed]", "/Applications/Notes.app");
  const std::string logins = "Notes\t/Applications/Notes.app\tfalse\nDropbox\t/Applications/Dropbox.app\tfalse\n";
  write_text(home() + "/Library/LaunchAgents/com.example.user.plist", "<plist/>");
  write_text(agents_ + "/com.example.system.plist", "<plist/>");
  const std::string la = "|launch agent|EA|LaunchAgents";
  const std::vector<std::string> agents{
      "com.example.system|" + agents_ + "/com.example.system.plist" + la,
      "com.example.user|" + home() + "/Library/LaunchAgents/com.example.user.plist" + la};
  const std::vector<std::string> from_btm{"Notes|/Applications/Notes.app|app (0x2)|EA|Background Items"};
  // The "(null)" URL leaves the path empty, and "[disabled, allowed]" gives "-A", so Sync sorts
  // last among disabled items.
  const std::string sync = "Sync||agent|-A|Background Items";
  const std::string dropbox = "Dropbox|/Applications/Dropbox.app|login item|EA|Login Items";

  struct Case {
    const char* what;
    std::string sfl_status, sfl_stderr, login_status;
    bool sfl_output, login_output, hidden;
    std::vector<std::string> want;
  } cases[] = {
      {"all three", "0", "", "0", true, true, false,
       {agents[0], agents[1], dropbox, from_btm[0], sync}},
      {"sfltool fails after printing", "1", "", "0", true, true, false,
       {agents[0], agents[1], dropbox, from_btm[0], sync}},
      {"sfltool fails silently", "1", "", "0", false, true, false,
       {agents[0], agents[1], dropbox, "Notes|/Applications/Notes.app|login item|EA|Login Items"}},
      {"a lot of error output", "0", "3000000", "0", true, true, false,
       {agents[0], agents[1], dropbox, from_btm[0], sync}},
      {"System Events refuses", "0", "", "1", true, true, false, {agents[0], agents[1], from_btm[0], sync}},
      {"no tools", "0", "", "0", true, true, true, {agents[0], agents[1]}},
  };
  for (const auto& c : cases) {
    // Every variable is set anew on each pass so that no earlier case's status or stderr size
    // carries over.
    env("QV_SFLTOOL_STATUS", c.sfl_status);
    env("QV_SFLTOOL_STDERR_BYTES", c.sfl_stderr);
    env("QV_LOGIN_ITEMS_STATUS", c.login_status);
    // In the silent-failure case no fixture variable is set, so sfltool prints nothing. Notes then
    // survives only as the System Events login item.
    if (c.sfl_output) write_fixture("QV_SFLTOOL_FIXTURE", btm);
    else ::unsetenv("QV_SFLTOOL_FIXTURE");
    write_fixture("QV_LOGIN_ITEMS_FIXTURE", logins);
    // With the tools hidden, only the two LaunchAgents items are expected.
    if (c.hidden) hide_standins();
    auto got = rows(list_login_items());
    EXPECT_EQ(got, c.want) << c.what;
    ::setenv("PATH", (std::string(QV_STANDINS_DIR) + ":/usr/bin:/bin").c_str(), 1);
  }
  // The stand-in answers only the script's exact text.
  int scripts = 0;
  for (const auto& l : log_lines()) scripts += l == "osascript login-items";
  EXPECT_EQ(scripts, 5);
}
