// The system commands and the activity summary through build/quorvanta-harness,
// with the stand-ins for open, qlmanage and softwareupdate first on PATH (or,
// for a desktop without them, those for xdg-open, gdbus and gio).

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "core/base/process.h"
#include "core/base/util.h"
#include "support/harness_client.h"
#include "support/temp_home.h"

using namespace qv::test;

namespace {

// A harness whose stand-ins log their arguments into scratch files and take
// their exit statuses from a file the test fills before each call.
struct Tools {
  std::string open_log = scratch() + "/open.log";
  std::string open_codes = scratch() + "/open.codes";
  std::string open_out = scratch() + "/open.out";
  std::string ql_log = scratch() + "/ql.log";
  std::string ql_codes = scratch() + "/ql.codes";
  std::string su_log = scratch() + "/su.log";
  std::string su_codes = scratch() + "/su.codes";
  std::string su_out = scratch() + "/su.out";
  std::string su_err = scratch() + "/su.err";

  // Only env is filled in. A harness started with these options gets each path as a QV_* variable
  // and keeps every other option at its default.
  HarnessOptions options() const {
    HarnessOptions o;
    o.env = {{"QV_OPEN_LOG", open_log},   {"QV_OPEN_CODES", open_codes}, {"QV_OPEN_STDOUT", open_out},
             {"QV_QLMANAGE_LOG", ql_log}, {"QV_QLMANAGE_CODES", ql_codes}, {"QV_SOFTWAREUPDATE_LOG", su_log},
             {"QV_SOFTWAREUPDATE_CODES", su_codes}, {"QV_SOFTWAREUPDATE_STDOUT", su_out},
             {"QV_SOFTWAREUPDATE_STDERR", su_err}};
    return o;
  }
  // Exit statuses for the next calls of a tool, and an empty call log.
  static void prepare(const std::string& codes, const std::string& log, std::vector<std::string> list) {
    // One status per line, in call order, so {"1","0"} becomes "1\n0\n". Cases that pass an empty
    // list expect the tool to succeed. Truncating the log means each case sees only its own calls.
    std::string text;
    for (auto& c : list) text += c + "\n";
    write_text(codes, text);
    write_text(log, "");
  }
};

// getline drops the trailing newline, so "a\nb\n" gives {"a","b"} and empty text gives an empty
// vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A directory with no tools in it, to stand for a PATH without the tool.
std::string empty_bin() {
  // Used as the whole PATH, so no tool name resolves and each launch fails.
  std::string d = scratch() + "/empty-bin";
  make_dirs(d);
  return d;
}

// Scheme prefix that every settings link is expected to carry in open's log.
const char* kPrefs = "x-apple.systempreferences:";

}  // namespace

// The first link is always tried. The fallback link appears in the log only when the first status
// fails. open_fda_settings has no fallback, so one failure ends it with an error.
TEST(SystemHarness, SettingsPanesTryTheSecondLinkOnlyAfterAFailure) {
  Tools t;
  // open prints nothing during these cases.
  write_text(t.open_out, "");
  Harness h(t.options());
  struct Case {
    const char* cmd;
    std::vector<std::string> codes;
    std::vector<std::string> calls;  // links handed to open, in order
    const char* error;               // nullptr: answers null
  } cases[] = {
      {"open_fda_settings", {}, {"com.apple.preference.security?Privacy_AllFiles"}, nullptr},
      {"open_fda_settings", {"1"}, {"com.apple.preference.security?Privacy_AllFiles"},
       "Failed to open System Settings"},
      {"open_login_items_settings", {"0"}, {"com.apple.LoginItems-Settings.extension"}, nullptr},
      {"open_login_items_settings",
       {"1", "0"},
       {"com.apple.LoginItems-Settings.extension", "com.apple.preference.users?LoginItems"},
       nullptr},
      {"open_login_items_settings",
       {"TERM", "3"},
       {"com.apple.LoginItems-Settings.extension", "com.apple.preference.users?LoginItems"},
       "Could not open Login Items settings"},
      {"open_software_update_settings", {}, {"com.apple.Software-Update-Settings.extension"}, nullptr},
      {"open_software_update_settings",
       {"2", "0"},
       {"com.apple.Software-Update-Settings.extension", "com.apple.preferences.softwareupdate"},
       nullptr},
      {"open_software_update_settings",
       {"2", "2"},
       {"com.apple.Software-Update-Settings.extension", "com.apple.preferences.softwareupdate"},
       "Could not open Software Update settings"},
  };
  // One harness serves every case. prepare resets open's statuses and log before each call, so a
  // case can't see calls made by the one before it.
  for (const auto& c : cases) {
    Tools::prepare(t.open_codes, t.open_log, c.codes);
    Answer a = h.call(c.cmd);
    std::vector<std::string> want;
    for (auto& link : c.calls) want.push_back(std::string("open [") + kPrefs + link + "]");
    // The number of statuses tells apart cases that share a command.
    EXPECT_EQ(lines(read_text(t.open_log)), want) << c.cmd << " " << c.codes.size();
    // Both kinds of failure count: a nonzero status and the non-numeric "TERM" entry. When every
    // link fails, the command's own error text is the answer.
    if (c.error) {
      EXPECT_FALSE(a.ok) << c.cmd;
      EXPECT_EQ(a.error, c.error);
    } else {
      EXPECT_TRUE(a.ok) << c.cmd << ": " << a.error;
      // raw is the answer's value exactly as sent, so "null" means a JSON null and not merely a
      // falsy value.
      EXPECT_EQ(a.raw, "null");
    }
  }
}

// A path that begins with '-' is passed as "./" plus the path, so the tool never reads it as an
// option. An empty path is passed as an empty argument.
TEST(SystemHarness, RevealOpenAndQuickLookPassThePathSafely) {
  Tools t;
  // Whatever the tools print stays off the protocol channel.
  write_text(t.open_out, "{\"id\":1,\"ok\":true,\"value\":\"leak\"}\nnoise\n");
  Harness h(t.options());
  struct Case {
    const char* cmd;
    std::string path;
    const char* code;
    std::string call;   // the logged call
    const char* error;  // nullptr: null
  } cases[] = {
      {"reveal_in_finder", "/Users/alice/a b.txt", "0", "open [-R] [/Users/alice/a b.txt]", nullptr},
      {"reveal_in_finder", "-a", "0", "open [-R] [./-a]", nullptr},
      {"reveal_in_finder", "/x", "1", "open [-R] [/x]", "Failed to reveal in Finder"},
      {"reveal_in_finder", "/x", "TERM", "open [-R] [/x]", "Failed to reveal in Finder"},
      {"open_path", "/Users/alice/Docs", "0", "open [/Users/alice/Docs]", nullptr},
      {"open_path", "--args", "0", "open [./--args]", nullptr},
      {"open_path", "", "0", "open []", nullptr},
      {"open_path", "/x", "5", "open [/x]", "Failed to open path"},
      {"quick_look", "/Users/alice/p.png", "0", "qlmanage [-p] [/Users/alice/p.png]", nullptr},
      {"quick_look", "-x.png", "0", "qlmanage [-p] [./-x.png]", nullptr},
      {"quick_look", "/x", "1", "qlmanage [-p] [/x]", nullptr},  // the preview's status is not looked at
  };
  for (const auto& c : cases) {
    // quick_look runs qlmanage and every other command runs open, so the matching codes and log
    // files are chosen here.
    const bool ql = std::string(c.cmd) == "quick_look";
    Tools::prepare(ql ? t.ql_codes : t.open_codes, ql ? t.ql_log : t.open_log, {c.code});
    Answer a = h.call(c.cmd, OJson{{"path", c.path}});
    // Comparing with one line plus "\n" also proves there was exactly one call per case.
    EXPECT_EQ(read_text(ql ? t.ql_log : t.open_log), c.call + "\n") << c.cmd << " " << c.path;
    if (c.error) {
      EXPECT_EQ(a.error, c.error) << c.cmd << " " << c.path;
    } else {
      EXPECT_TRUE(a.ok) << c.cmd << " " << c.path << ": " << a.error;
      EXPECT_EQ(a.raw, "null");
    }
  }

  // A path with a NUL character never reaches a tool.
  write_text(t.open_log, "");
  write_text(t.ql_log, "");
  for (const char* cmd : {"reveal_in_finder", "open_path", "quick_look"}) {
    Answer a = h.call_raw_args(cmd, R"({"path":"/Users/alice/a\u0000b"})");
    EXPECT_EQ(a.error, "Invalid argument (os error 22)") << cmd;
  }
  EXPECT_EQ(read_text(t.open_log), "");
  EXPECT_EQ(read_text(t.ql_log), "");

  // Argument errors come before any tool runs.
  Answer missing = h.call("reveal_in_finder");
  EXPECT_EQ(missing.error,
            "invalid args `path` for command `reveal_in_finder`: command reveal_in_finder missing required key path");
  Answer null_path = h.call_raw_args("quick_look", R"({"path":null})");
  EXPECT_EQ(null_path.error, "invalid args `path` for command `quick_look`: invalid type: null, expected a string");
  // After both argument errors, open's log is still empty.
  EXPECT_EQ(read_text(t.open_log), "");
  // At the end of its input the harness exits with status 0.
  EXPECT_EQ(h.close_and_wait(), 0);
}

TEST(SystemHarness, ToolsMissingFromPathAnswerTheLaunchError) {
  Tools t;
  HarnessOptions o = t.options();
  // Replacing PATH with an empty directory makes every launch fail. The OS error text comes back
  // unchanged as the answer.
  o.env["PATH"] = empty_bin();
  Harness h(o);
  const std::string enoent = "No such file or directory (os error 2)";
  for (const char* cmd : {"open_fda_settings", "open_login_items_settings", "open_software_update_settings"})
    EXPECT_EQ(h.call(cmd).error, enoent) << cmd;
  for (const char* cmd : {"reveal_in_finder", "open_path", "quick_look"})
    EXPECT_EQ(h.call(cmd, OJson{{"path", "/x"}}).error, enoent) << cmd;

  // A missing softwareupdate is not an error. The answer has no items, a fixed message and a
  // checkedAt between the two clock reads.
  int64_t before = qv::now_unix();
  Answer su = h.call("list_software_updates");
  ASSERT_TRUE(su.ok);
  EXPECT_EQ(su.value.at("items"), OJson::array());
  EXPECT_GE(su.value.at("checkedAt").get<int64_t>(), before);
  EXPECT_LE(su.value.at("checkedAt").get<int64_t>(), qv::now_unix());
  EXPECT_EQ(su.value.at("message"), "Could not run Software Update.");
}

namespace {
// A PATH of some stand-ins only: a desktop without `open` and `qlmanage`.
std::string bin_of(const std::string& name, const std::vector<std::string>& tools) {
  // create_symlink throws if the link already exists, so each directory name is used once per
  // scratch().
  const std::string d = scratch() + "/" + name;
  make_dirs(d);
  for (const auto& tool : tools)
    std::filesystem::create_symlink(std::string(QV_STANDINS_DIR) + "/" + tool, d + "/" + tool);
  return d;
}
}  // namespace

TEST(SystemHarness, WithoutOpenTheDesktopRevealsOpensAndPreviews) {
  // All three tools share one log, so the order of calls across tools is recorded. Only gdbus and
  // xdg-open get status files.
  const std::string log = scratch() + "/desktop.log";
  const std::string gdbus_codes = scratch() + "/gdbus.codes", xdg_codes = scratch() + "/xdg.codes";
  HarnessOptions o;
  o.env = {{"PATH", bin_of("desktop-bin", {"xdg-open", "gdbus", "gio"})},
           {"QV_XDG_OPEN_LOG", log}, {"QV_GDBUS_LOG", log}, {"QV_GIO_LOG", log},
           {"QV_XDG_OPEN_CODES", xdg_codes}, {"QV_GDBUS_CODES", gdbus_codes}};
  Harness h(o);
  // The start of the ShowItems call. Each case appends the URI array and an empty last argument.
  const std::string show =
      "gdbus [call] [--session] [--dest] [org.freedesktop.FileManager1] [--object-path] "
      "[/org/freedesktop/FileManager1] [--method] [org.freedesktop.FileManager1.ShowItems] ";
  struct Case {
    const char* cmd;
    std::string path;
    std::vector<std::string> gdbus, xdg;  // exit statuses
    std::vector<std::string> calls;
    const char* error;  // nullptr: null
  } cases[] = {
      {"reveal_in_finder", "/Users/alice/My File's #1 100%.txt", {"0"}, {},
       {show + "[['file:///Users/alice/My%20File%27s%20%231%20100%25.txt']] []"}, nullptr},
      {"reveal_in_finder", "/Users/alice/a.txt", {"1"}, {"0"},
       {show + "[['file:///Users/alice/a.txt']] []", "xdg-open [/Users/alice]"}, nullptr},
      {"reveal_in_finder", "/a.txt", {"1"}, {"4"}, {show + "[['file:///a.txt']] []", "xdg-open [/]"},
       "Failed to reveal in Finder"},
      {"reveal_in_finder", "-a/b", {}, {"0"}, {"xdg-open [./-a]"}, nullptr},  // no file URL for a relative path
      {"open_path", "/Users/alice/a b", {}, {"0"}, {"xdg-open [/Users/alice/a b]"}, nullptr},
      {"open_path", "-x", {}, {"3"}, {"xdg-open [./-x]"}, "Failed to open path"},
      {"quick_look", "/Users/alice/p.png", {}, {"2"}, {"xdg-open [/Users/alice/p.png]"}, nullptr},
      // System Settings panes have no desktop counterpart.
      {"open_fda_settings", "", {}, {}, {}, "No such file or directory (os error 2)"},
  };
  // Each prepare call empties the shared log again, which does no harm because both run before the
  // call.
  for (const auto& c : cases) {
    Tools::prepare(gdbus_codes, log, c.gdbus);
    Tools::prepare(xdg_codes, log, c.xdg);
    Answer a = h.call(c.cmd, OJson{{"path", c.path}});
    EXPECT_EQ(lines(read_text(log)), c.calls) << c.cmd << " " << c.path;
    if (c.error) {
      EXPECT_EQ(a.error, c.error) << c.cmd << " " << c.path;
    } else {
      EXPECT_TRUE(a.ok) << c.cmd << " " << c.path << ": " << a.error;
      EXPECT_EQ(a.raw, "null");
    }
  }

  // Without xdg-open, gio opens; without either, reveal asked the file
  // manager and that answer stands.
  o.env["PATH"] = bin_of("gio-bin", {"gio", "gdbus"});
  Harness g(o);
  Tools::prepare(gdbus_codes, log, {"1"});
  EXPECT_EQ(g.call("open_path", OJson{{"path", "/x"}}).raw, "null");
  EXPECT_EQ(g.call("quick_look", OJson{{"path", "/y"}}).raw, "null");
  EXPECT_EQ(lines(read_text(log)), (std::vector<std::string>{"gio [open] [/x]", "gio [open] [/y]"}));
  // d has only gdbus. The reveal answer follows gdbus's status, {"1"} first and then {"0"}.
  // open_path finds no tool at all.
  o.env["PATH"] = bin_of("gdbus-bin", {"gdbus"});
  Harness d(o);
  Tools::prepare(gdbus_codes, log, {"1", "0"});
  EXPECT_EQ(d.call("reveal_in_finder", OJson{{"path", "/x"}}).error, "Failed to reveal in Finder");
  EXPECT_EQ(d.call("reveal_in_finder", OJson{{"path", "/x"}}).raw, "null");
  EXPECT_EQ(d.call("open_path", OJson{{"path", "/x"}}).error, "No such file or directory (os error 2)");
}

// The update list comes from stderr even though softwareupdate exits with status 1.
TEST(SystemHarness, SoftwareUpdatesReadBothStreamsWhateverTheStatus) {
  Tools t;
  Harness h(t.options());
  // A byte that is not valid UTF-8 on one line does not stop the listing. detail keeps the text
  // after "Label:".
  write_text(t.su_out, "Software Update Tool\n\nFinding available software\n");
  write_text(t.su_err,
             "Software Update found the following new or updated software:\n"
             "* Label: Safari 17.4-17.4\n"
             "\tTitle: Safari, Version: 17.4, Size: 150MB, Recommended: YES,\n"
             "\tSize: 150MB\n"
             "\xff bad byte\n");
  Tools::prepare(t.su_codes, t.su_log, {"1"});
  int64_t before = qv::now_unix();
  Answer a = h.call("list_software_updates");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(read_text(t.su_log), "softwareupdate [-l]\n");
  int64_t at = a.value.at("checkedAt").get<int64_t>();
  EXPECT_GE(at, before);
  EXPECT_EQ(a.raw, R"({"items":[{"name":"Safari","version":"17.4","sizeLabel":"150MB","recommended":false,)"
                   R"("detail":"Safari 17.4-17.4"}],"checkedAt":)" +
                       std::to_string(at) + R"(,"message":"Found 1 update."})");

  // Once "No new software available." appears, items stays empty even though a Label line follows
  // it.
  write_text(t.su_out, "");
  write_text(t.su_err, "No new software available.\n* Label: Ignored-1\n");
  Tools::prepare(t.su_codes, t.su_log, {"0"});
  a = h.call("list_software_updates");
  EXPECT_EQ(a.value.at("items"), OJson::array());
  EXPECT_EQ(a.value.at("message"), "No new software available \u2014 your Mac is up to date.");

  // With no output on either stream, the message starts with "No updates listed."; rfind(..., 0)
  // == 0 is the prefix test.
  write_text(t.su_err, "");
  a = h.call("list_software_updates");
  EXPECT_EQ(a.value.at("message").get<std::string>().rfind("No updates listed.", 0), 0u);
}

TEST(SystemHarness, HomeAccessCopyAndVolume) {
  Harness h;
  // copy_path gives back the path as sent, keeping its whitespace and "..".
  EXPECT_EQ(h.call("get_home_path").value, home());
  EXPECT_EQ(h.call("copy_path", OJson{{"path", "  /a/../b\t"}}).value, "  /a/../b\t");

  // The probe is home()/Library/Mail. Removing that folder turns hasAccess to false.
  Answer fda = h.call("check_fda");
  EXPECT_EQ(fda.value.at("hasAccess"), true);
  EXPECT_EQ(fda.value.at("probePath"), home() + "/Library/Mail");
  std::filesystem::remove_all(home() + "/Library/Mail");
  EXPECT_EQ(h.call("check_fda").value.at("hasAccess"), false);

  struct statvfs vfs;
  ASSERT_EQ(statvfs(home().c_str(), &vfs), 0);
  // Expected total is f_frsize times f_blocks, computed in 64 bits.
  const uint64_t total = uint64_t{vfs.f_frsize} * vfs.f_blocks;
  // No path, a null path and the home path all measure the volume holding home(). The name is
  // fixed, and used bytes are total minus available.
  for (const OJson& args : {OJson::object(), OJson{{"path", nullptr}}, OJson{{"path", home()}}}) {
    Answer v = h.call("get_volume", args);
    ASSERT_TRUE(v.ok) << args.dump();
    EXPECT_EQ(v.value.at("name"), "Macintosh HD");
    EXPECT_EQ(v.value.at("totalBytes").get<uint64_t>(), total) << args.dump();
    EXPECT_EQ(v.value.at("usedBytes").get<uint64_t>(),
              total - v.value.at("availableBytes").get<uint64_t>());
  }
  // An empty path, a missing path and a path with a NUL all give all-zero counts instead of an
  // error. Only a non-string path is rejected.
  const std::string zero = R"({"name":"Macintosh HD","totalBytes":0,"availableBytes":0,"usedBytes":0})";
  EXPECT_EQ(h.call("get_volume", OJson{{"path", ""}}).raw, zero);
  EXPECT_EQ(h.call("get_volume", OJson{{"path", home() + "/missing"}}).raw, zero);
  EXPECT_EQ(h.call_raw_args("get_volume", R"({"path":"/\u0000"})").raw, zero);
  EXPECT_EQ(h.call("get_volume", OJson{{"path", 5}}).error,
            "invalid args `path` for command `get_volume`: invalid type: integer `5`, expected a string");
}

TEST(SystemHarness, HomeFromTheUserDatabaseOrUsers) {
  // HOME empty: the user database's entry for the current user.
  HarnessOptions o;
  // With HOME empty, the home comes from the user database entry for the current uid.
  o.env["HOME"] = "";
  Harness h(o);
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(h.call("get_home_path").value, pw->pw_dir);

  // No HOME and a user without an entry: "/Users" stands in.
  const std::string script = std::string("printf '%s\\n' '{\"id\":1,\"cmd\":\"get_home_path\"}' "
                                         "'{\"id\":2,\"cmd\":\"check_fda\"}' | env -u HOME ") +
                             QV_HARNESS_PATH;
  auto r = qv::run_process("setpriv", {"--reuid=54321", "--regid=54321", "--clear-groups", "sh", "-c", script});
  ASSERT_TRUE(r.success()) << r.err;
  auto got = lines(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_EQ(got[0], R"({"id":1,"ok":true,"value":"/Users"})");
  EXPECT_EQ(OJson::parse(got[1]).at("value").at("probePath"), "/Users/Library/Mail");
}

TEST(SystemHarness, ActivitySummaryReadsTheLog) {
  // The log is written before the harness starts. Event "b" is stamped now and event "a" at 0.
  const std::string dir = home() + "/Library/Application Support/Quorvanta";
  const int64_t now = qv::now_unix();
  write_text(dir + "/activity.json",
             "{\"events\":[{\"id\":\"b\",\"kind\":\"cleanup\",\"title\":\"Moved items to Trash\",\"detail\":\"2 moved "
             "\u00b7 0 failed\",\"bytes\":300,\"at\":" +
                 std::to_string(now) +
                 ",\"extra\":true},"
                 "{\"id\":\"a\",\"kind\":\"scan\",\"title\":\"Scan completed\",\"detail\":\"alice \u00b7 9 "
                 "items\",\"bytes\":1,\"at\":0}],\"givenBackTotal\":999}");
  Harness h;
  Answer a = h.call("activity_summary");
  ASSERT_TRUE(a.ok);
  // givenBack copies givenBackTotal. monthDelta and cleanups count only the cleanup event at now.
  // lastScanAt takes the scan event's at of 0.
  EXPECT_EQ(a.value.at("givenBack"), 999);
  EXPECT_EQ(a.value.at("givenBackLabel"), "Since January");
  EXPECT_EQ(a.value.at("monthDelta"), 300);
  EXPECT_EQ(a.value.at("cleanups"), 1);
  EXPECT_EQ(a.value.at("lastScanAt"), 0);
  // Index 11 of weekly receives the 300 bytes of the event stamped now.
  EXPECT_EQ(a.value.at("weekly").at(11).at("cleanupBytes"), 300);
  // Events keep the file's keys and nothing else.
  EXPECT_EQ(a.value.at("events").at(0),
            OJson::parse(R"({"id":"b","kind":"cleanup","title":"Moved items to Trash","detail":"2 moved \u00b7 0 failed",)"
                         R"("bytes":300,"at":)" + std::to_string(now) + "}"));
}
