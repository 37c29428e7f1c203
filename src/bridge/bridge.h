#pragma once
// The command bridge between the page and the native side, free of any
// toolkit so that the window and the devhost share it: the checks on every
// message from the page, the routing of a call (shell plugins by "plugin:"
// names, everything else through the command dispatcher), and the ordered
// event queue that carries broadcast events to the main loop.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/dispatcher.h"
#include "core/base/json.h"
#include "core/base/locked.h"

namespace qv::shell {

// The app's own origin: the custom scheme with its one host.
inline constexpr std::string_view kScheme = "quorvanta";
inline constexpr std::string_view kAppOrigin = "quorvanta://localhost";
inline constexpr std::string_view kEntryUrl = "quorvanta://localhost/index.html";

// A fresh random key (64 hex digits); the process aborts if no randomness.
std::string new_bridge_key();
// Compares in time independent of where the texts differ.
bool keys_equal(std::string_view a, std::string_view b);

// True for an address on the app's own origin (scheme and host exactly).
bool is_app_page(std::string_view uri);
// Web, mail and telephone addresses: the links handed to the system.
bool is_external_link(std::string_view uri);

// One call from the page as it arrived and passed the checks.
struct BridgeCall {
  std::string cmd;
  Json args;  // {} when the page sent none
  // The number of the large reply the page holds ("base"; see reply_coder.h), 0 for none.
  std::uint64_t base = 0;
};

// Checks one message of the window's page ({"key":…,"cmd":…,"args":…,"base":…}, as
// text): the per-launch key and the sending page's address. Answers nothing
// when the message is refused; `reason` then says why (never the key).
std::optional<BridgeCall> accept_message(std::string_view message, std::string_view key,
                                         std::string_view page_uri, std::string* reason = nullptr);

// The text sent back to the page script: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
std::string reply_envelope(const Outcome& r);

// "plugin:<name>|<command>".
struct PluginName {
  std::string plugin;
  std::string command;
};
std::optional<PluginName> parse_plugin_name(std::string_view name);
std::string plugin_not_found(std::string_view plugin);

using ReplyFn = std::function<void(Outcome)>;

// A shell plugin: its commands and the script it adds to every page load.
struct Plugin {
  std::string name;
  std::string page_script;
  // Answers through `done`, at once or later (a dialog answers when closed).
  // Answers false for a command it does not have.
  std::function<bool(std::string_view command, const Json& args, ReplyFn& done)> call;
};

// The dispatcher's signature: false when the name is not in the table.
using DispatchFn = bool (*)(CommandContext&, std::string_view, const Json*, Outcome&);

class Router {
 public:
  explicit Router(DispatchFn dispatch) : dispatch_(dispatch) {}
  void add_plugin(Plugin p);
  const std::vector<Plugin>& plugins() const { return plugins_; }

  // Routes one call; `done` runs exactly once, possibly later.
  void route(CommandContext& ctx, std::string_view name, const Json& args, ReplyFn done) const;

 private:
  DispatchFn dispatch_;
  std::vector<Plugin> plugins_;
};

// Broadcast events on their way to the main loop. push() may be called from
// any thread; `wake` asks the main loop to call drain() and is called once per
// batch. drain() hands out the events in the order they were pushed.
class EventQueue {
 public:
  using Wake = std::function<void()>;
  using Deliver = std::function<void(const std::string& name, const std::string& payload)>;
  explicit EventQueue(Wake wake) : wake_(std::move(wake)) {}
  void push(std::string name, std::string payload);
  void drain(const Deliver& deliver);

 private:
  Wake wake_;
  Mutex mu_;
  std::deque<std::pair<std::string, std::string>> items_ QV_GUARDED_BY(mu_);
  bool scheduled_ QV_GUARDED_BY(mu_) = false;
};

// Paths of the file: addresses in a text/uri-list (local files only).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// A file-name pattern matching "*.<ext>" in any letter case ("*.[jJ][pP][gG]").
std::string any_case_pattern(std::string_view ext);

// The payload of a drop (or enter) event: {"paths":[…],"position":{"x":…,"y":…}}.
std::string drop_payload(const std::vector<std::string>& paths, double x, double y);

}  // namespace qv::shell
