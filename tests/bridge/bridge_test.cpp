// The command bridge: which messages from the page are accepted, where a call
// goes, and how events travel to the main loop.

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <atomic>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/page_scripts.h"
#include "support/temp_home.h"

using namespace qv::shell;

namespace {

// 64 characters, the same length as new_bridge_key's hex keys.
const std::string kKey(64, 'a');
// The only page address accepted here: the app's scheme, host "localhost", no port, no user part.
constexpr const char* kPage = "quorvanta://localhost/index.html";

// Builds a message object with "key" first and then the given fields; by default a valid command
// with args {"x":1}.
std::string msg(const std::string& key, const std::string& rest = R"("cmd":"get_home_path","args":{"x":1})") {
  return "{\"key\":\"" + key + "\"," + rest + "}";
}

}  // namespace

TEST(BridgeGate, AcceptsOnlyTheAppPageWithTheLaunchKey) {
  std::string why;
  // A refused message comes back empty, with the reason written to the last argument.
  auto ok = accept_message(msg(kKey), kKey, kPage, &why);
  ASSERT_TRUE(ok) << why;
  EXPECT_EQ(ok->cmd, "get_home_path");
  EXPECT_EQ(qv::to_compact(ok->args), R"({"x":1})");

  struct Case {
    std::string message;
    std::string page;
  };
  // Each case changes one thing from the accepted message: the key's content, length, type or
  // presence, the command's presence or type, the JSON's shape, or the page's host, user part,
  // port, scheme or presence.
  const Case refused[] = {
      {msg(std::string(64, 'b')), kPage},                       // another key
      {msg(std::string(63, 'a')), kPage},                       // a prefix of the key
      {msg(kKey + "a"), kPage},                                 // longer
      {msg(""), kPage},                                         // empty key
      {R"({"cmd":"get_home_path","args":{}})", kPage},          // no key
      {R"({"key":1,"cmd":"get_home_path"})", kPage},            // key of another type
      {msg(kKey, R"("args":{})"), kPage},                       // no command
      {msg(kKey, R"("cmd":7)"), kPage},                         // command of another type
      {"[\"" + kKey + "\"]", kPage},                            // not an object
      {"{\"key\":\"" + kKey + "\",", kPage},                    // not JSON
      {msg(kKey), "quorvanta://evil/index.html"},               // another host
      {msg(kKey), "quorvanta://localhost.evil/index.html"},     //
      {msg(kKey), "quorvanta://localhost@evil/"},               //
      {msg(kKey), "quorvanta://localhost:8080/"},               //
      {msg(kKey), "http://localhost/index.html"},               // another scheme
      {msg(kKey), "file:///index.html"},                        //
      {msg(kKey), ""},                                          // no page address
  };
  for (const Case& c : refused) {
    std::string reason;
    EXPECT_FALSE(accept_message(c.message, kKey, c.page, &reason)) << c.message << " from " << c.page;
    // Every refusal must explain itself without echoing the key, since the reason may travel back
    // to the page.
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find(kKey), std::string::npos) << "the key must never be told";
  }
}

TEST(BridgeGate, MissingOrNullArgumentsCountAsAnEmptyObject) {
  for (const char* rest : {R"("cmd":"c")", R"("cmd":"c","args":null)"}) {
    // Both an absent and a null "args" become {}; any other value, even a non-object, is passed
    // through unchanged.
    auto call = accept_message(msg(kKey, rest), kKey, kPage);
    ASSERT_TRUE(call) << rest;
    EXPECT_EQ(qv::to_compact(call->args), "{}");
  }
  auto call = accept_message(msg(kKey, R"("cmd":"c","args":[1,"x"])"), kKey, kPage);
  ASSERT_TRUE(call);  // the dispatcher decides what a non-object means
  EXPECT_EQ(qv::to_compact(call->args), R"([1,"x"])");
}

TEST(BridgeGate, TheHeldReplyIsNamedByAWholeNumber) {
  // "base" is taken only when it is a non-negative whole JSON number; negative, string,
  // fractional, null or absent values all give 0.
  const std::pair<const char*, uint64_t> cases[] = {
      {R"("cmd":"c","base":7)", 7},  {R"("cmd":"c")", 0},          {R"("cmd":"c","base":-3)", 0},
      {R"("cmd":"c","base":"7")", 0}, {R"("cmd":"c","base":1.5)", 0}, {R"("cmd":"c","base":null)", 0},
  };
  for (const auto& [rest, base] : cases) {
    auto call = accept_message(msg(kKey, rest), kKey, kPage);
    ASSERT_TRUE(call) << rest;
    EXPECT_EQ(call->base, base) << rest;
  }
}

TEST(BridgeGate, KeysAreFreshHexAndComparedWhole) {
  const std::string a = new_bridge_key(), b = new_bridge_key();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  // Keys are 64 lowercase hex digits, two calls give different keys, and keys_equal refuses a
  // key's 63-character prefix.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(keys_equal(a, a));
  EXPECT_FALSE(keys_equal(a, b));
  EXPECT_FALSE(keys_equal(a, a.substr(0, 63)));
  // The window script carries the key once, and only the key.
  const std::string script = window_page_script(a, {});
  // The first and last positions being equal and found means the key appears exactly once in the
  // window script.
  EXPECT_EQ(script.find(a), script.rfind(a));
  EXPECT_NE(script.find(a), std::string::npos);
  EXPECT_EQ(devhost_page_script().find("KEY"), std::string::npos);
}

TEST(BridgeRouting, PluginNamesGoToTheShellEverythingElseToTheDispatcher) {
  // Names that are not plugin calls fall through to dispatch_command.
  Router router(&qv::dispatch_command);
  std::vector<std::string> seen;
  Plugin dialog;
  dialog.name = "dialog";
  // Returning false means the plugin does not know the command, which the router reports as not
  // found; returning true means the plugin took the reply.
  dialog.call = [&](std::string_view cmd, const qv::Json& args, ReplyFn& done) {
    if (cmd != "open") return false;
    seen.push_back(std::string(cmd) + " " + qv::to_compact(args));
    done(qv::Outcome::value("\"/picked\""));
    return true;
  };
  router.add_plugin(dialog);
  // A context with a fresh AppScan and its two other members null is enough for get_home_path.
  qv::CommandContext ctx{std::make_shared<qv::AppScan>(), nullptr, nullptr};

  struct Case {
    const char* name;
    bool ok;
    std::string body;
  };
  // "plugin:NAME|CMD" goes to plugin NAME; an unknown NAME gives "plugin NAME not found" even
  // without a "|"; a known plugin that declines gives the not-found text with the whole name; the
  // prefix is case-sensitive and must start the name; everything else goes to the dispatcher.
  const Case cases[] = {
      {"get_home_path", true, qv::json_string(qv::test::home())},
      {"no_such_command", false, "Command no_such_command not found"},
      {"plugin:dialog|open", true, "\"/picked\""},
      {"plugin:dialog|frobnicate", false, "Command plugin:dialog|frobnicate not found"},
      {"plugin:nope|open", false, "plugin nope not found"},
      {"plugin:nope", false, "plugin nope not found"},
      {"xplugin:dialog|open", false, "Command xplugin:dialog|open not found"},
      {"Plugin:dialog|open", false, "Command Plugin:dialog|open not found"},
  };
  for (const Case& c : cases) {
    int calls = 0;
    qv::Outcome got;
    // Every route must call its reply exactly once, whether it succeeds or fails.
    router.route(ctx, c.name, qv::Json::parse(R"({"options":{"directory":true}})"), [&](qv::Outcome r) {
      ++calls;
      got = std::move(r);
    });
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(got.ok, c.ok) << c.name;
    EXPECT_EQ(got.text, c.body) << c.name;
  }
  // Only the one accepted command reached the plugin's body, with its arguments unchanged.
  EXPECT_EQ(seen, std::vector<std::string>{R"(open {"options":{"directory":true}})"});
}

TEST(BridgeRouting, APluginMayAnswerLater) {
  Router router(&qv::dispatch_command);
  ReplyFn parked;
  Plugin p;
  p.name = "dialog";
  p.call = [&](std::string_view, const qv::Json&, ReplyFn& done) {
    // Moving the reply out and returning true leaves the call unanswered until parked is called.
    parked = std::move(done);
    return true;
  };
  router.add_plugin(p);
  qv::CommandContext ctx{std::make_shared<qv::AppScan>(), nullptr, nullptr};
  std::vector<std::string> answers;
  router.route(ctx, "plugin:dialog|confirm", qv::Json::object(), [&](qv::Outcome r) { answers.push_back(r.text); });
  EXPECT_TRUE(answers.empty());
  // Another call can be served while the first waits for its dialog.
  router.route(ctx, "nope", qv::Json::object(), [&](qv::Outcome r) { answers.push_back(r.text); });
  ASSERT_TRUE(parked);
  parked(qv::Outcome::value("true"));
  // The second call's answer comes first, so a parked reply does not hold up later calls.
  EXPECT_EQ(answers, (std::vector<std::string>{"Command nope not found", "true"}));
}

TEST(BridgeRouting, ReplyEnvelopeForThePageScript) {
  // A successful reply's text is inserted as raw JSON, with empty text becoming null; an error's
  // text is inserted as an escaped JSON string.
  EXPECT_EQ(reply_envelope({true, R"({"a":[1]})"}), R"({"ok":true,"value":{"a":[1]}})");
  EXPECT_EQ(reply_envelope({true, ""}), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope({false, "Bad \"path\"\n"}), R"({"ok":false,"error":"Bad \"path\"\n"})");
}

TEST(EventQueue, DeliversInPublishingOrderFromAnyThread) {
  std::atomic<int> wakes{0};
  // The wake callback fires once per batch, on the first push after a drain, as the single-thread
  // part below checks.
  EventQueue q([&] { ++wakes; });
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&q, t] {
      for (int i = 0; i < kEach; ++i) q.push("e" + std::to_string(t), std::to_string(i));
    });
  std::vector<int> next(kThreads, 0);
  int total = 0;
  auto deliver = [&](const std::string& name, const std::string& payload) {
    // Names are "e" plus the thread's digit and payloads that thread's counter, so each thread's
    // events must arrive as 0, 1, 2 and so on, while the threads may interleave freely.
    const int t = name[1] - '0';
    EXPECT_EQ(std::stoi(payload), next[t]) << name;
    next[t] = std::stoi(payload) + 1;
    ++total;
  };
  while (total < kThreads * kEach) q.drain(deliver);  // the main loop's side
  for (auto& th : threads) th.join();
  // A last drain after the joins must find nothing beyond the 8000 events already delivered.
  q.drain(deliver);
  EXPECT_EQ(total, kThreads * kEach);
  EXPECT_GE(wakes.load(), 1);

  // On one thread: exactly the pushed order, one wake per batch.
  wakes = 0;
  std::vector<std::string> got;
  q.push("a", "1");
  q.push("b", "2");
  q.push("a", "3");
  // Three pushes before any drain raise a single wake.
  EXPECT_EQ(wakes.load(), 1);
  q.drain([&](const std::string& n, const std::string& p) { got.push_back(n + p); });
  EXPECT_EQ(got, (std::vector<std::string>{"a1", "b2", "a3"}));
  q.push("c", "4");
  // The push after the drain starts a new batch and wakes again.
  EXPECT_EQ(wakes.load(), 2);
}

TEST(FileDrops, UriListBecomesLocalPaths) {
  // Comment and empty lines are skipped, the scheme matches in any case, only an empty host or
  // "localhost" is local, percent escapes are decoded, a broken escape or an encoded NUL drops its
  // line, other schemes are dropped, LF and CRLF both end lines, and a last line without an end
  // still counts.
  const std::string list =
      "# dragged from the file manager\r\n"
      "file:///Users/alice/Photo%20One.JPG\r\n"
      "file://localhost/tmp/a%25b\r\n"
      "FILE:///tmp/%C3%A9t%C3%A9.mov\n"
      "file://otherhost/tmp/x\r\n"
      "https://example.com/y.png\r\n"
      "file:///bad%2\r\n"
      "file:///nul%00x\r\n"
      "\r\n"
      "file:///last";
  EXPECT_EQ(paths_from_uri_list(list), (std::vector<std::string>{"/Users/alice/Photo One.JPG", "/tmp/a%b",
                                                                  "/tmp/\xC3\xA9t\xC3\xA9.mov", "/last"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
  // Paths become JSON strings and the position numbers always carry a decimal point, so 12 is
  // written as 12.0.
  EXPECT_EQ(drop_payload({"/a \"b\""}, 12, 3.5), R"({"paths":["/a \"b\""],"position":{"x":12.0,"y":3.5}})");
}

TEST(PickerFilter, ExtensionsMatchInAnyLetterCase) {
  // Each letter becomes a bracket of its lower and upper case; digits stay as they are.
  EXPECT_EQ(any_case_pattern("jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(any_case_pattern("MP4"), "*.[mM][pP]4");
  const std::string p = any_case_pattern("heic");
  for (const char* name : {"a.heic", "B.HEIC", "c.HeIc"}) EXPECT_EQ(fnmatch(p.c_str(), name, 0), 0) << name;
  for (const char* name : {"a.heif", "heic", "a.heic.txt"}) EXPECT_NE(fnmatch(p.c_str(), name, 0), 0) << name;
  // Pattern characters in an extension stand for themselves.
  EXPECT_EQ(fnmatch(any_case_pattern("a*").c_str(), "x.A*", 0), 0);
  EXPECT_NE(fnmatch(any_case_pattern("a*").c_str(), "x.abc", 0), 0);
}

TEST(Links, OnlyWebMailAndTelephoneAddressesLeaveTheApp) {
  // Schemes are matched in any case, and http and https need their "//", so "https:/x" is refused.
  for (const char* u : {"https://example.com/", "http://x", "HTTPS://X", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(is_external_link(u)) << u;
  for (const char* u : {"file:///etc/passwd", "javascript:alert(1)", "quorvanta://localhost/", "ftp://x", "",
                        "smb://host/share", "https:/x", "data:text/html,hi"})
    EXPECT_FALSE(is_external_link(u)) << u;
}
