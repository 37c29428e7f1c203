/*
 * Implements the checks and routing of the page-to-native bridge. A message must pass
 * accept_message before Router::route hands it to the named shell plugin or to the command
 * dispatcher; reply_envelope turns the resulting Outcome into text. EventQueue holds the only
 * shared state: a mutex-guarded list plus a flag that limits wake requests to one per undelivered
 * batch. The remaining helpers turn dropped file: URIs into paths and build drop payloads and
 * case-blind file patterns.
 */
#include "bridge/bridge.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/base/system_io.h"
#include "core/base/util.h"

namespace qv::shell {

std::string new_bridge_key() {
  unsigned char raw[32];
  // Each of the 32 bytes becomes two lowercase hex digits, high half first (0xA7 gives "a7"),
  // making a 64-character key; window_page_script aborts on anything but lowercase hex.
  if (!random_bytes(raw, sizeof raw)) {
    std::fprintf(stderr, "Quorvanta: no source of randomness\n");
    std::abort();
  }
  static const char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char c : raw) {
    key += hex[c >> 4];
    key += hex[c & 15];
  }
  return key;
}

bool keys_equal(std::string_view a, std::string_view b) {
  // Only a length mismatch ends early. Otherwise every byte pair is XORed into diff, so the loop
  // always runs the full length.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool is_app_page(std::string_view uri) {
  if (uri.size() < kAppOrigin.size() || uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  // The origin must be followed by nothing or by '/', '?' or '#'. A longer host, such as the
  // origin plus "x", or a ':' port is refused. Matching is case-sensitive.
  if (uri.size() == kAppOrigin.size()) return true;
  const char next = uri[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_external_link(std::string_view uri) {
  auto starts = [&](std::string_view p) { return uri.size() >= p.size() && ascii_lower(uri.substr(0, p.size())) == p; };
  return starts("http://") || starts("https://") || starts("mailto:") || starts("tel:");
}

std::optional<BridgeCall> accept_message(std::string_view message, std::string_view key, std::string_view page_uri,
                                         std::string* reason) {
  auto refuse = [&](const char* why) -> std::optional<BridgeCall> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  // The checks run in this order and the first failure sets the reason. Reasons are fixed strings,
  // so the key never appears in them.
  if (!is_app_page(page_uri)) return refuse("message from a page outside the app");
  Result<Json> parsed = parse_json(message);
  if (!parsed || !parsed->is_object()) return refuse("message is not a JSON object");
  const Json& msg = *parsed;
  auto k = msg.find("key");
  if (k == msg.end() || !k->is_string() || !keys_equal(k->get_ref<const std::string&>(), key))
    return refuse("message without the bridge key");
  auto c = msg.find("cmd");
  if (c == msg.end() || !c->is_string()) return refuse("message without a command name");
  BridgeCall call;
  call.cmd = c->get<std::string>();
  auto a = msg.find("args");
  // Missing or null args become {}. A base that is absent, negative or not an integer leaves base
  // at 0.
  call.args = (a == msg.end() || a->is_null()) ? Json::object() : *a;
  auto b = msg.find("base");
  if (b != msg.end() && b->is_number_unsigned()) call.base = b->get<std::uint64_t>();
  return call;
}

std::string reply_envelope(const Outcome& r) {
  // A successful text is spliced in as raw JSON, so it must already be valid JSON; an empty text
  // becomes null. An error text is quoted.
  if (r.ok) return "{\"ok\":true,\"value\":" + (r.text.empty() ? std::string("null") : r.text) + "}";
  return "{\"ok\":false,\"error\":" + json_string(r.text) + "}";
}

std::optional<PluginName> parse_plugin_name(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  // Without '|', the whole rest is the plugin name and the command stays empty.
  // "plugin:dialog|message" gives dialog and message; "plugin:dialog" gives dialog and "".
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  PluginName p;
  const auto bar = rest.find('|');
  p.plugin = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) p.command = std::string(rest.substr(bar + 1));
  return p;
}

std::string plugin_not_found(std::string_view plugin) { return fmt::format("plugin {} not found", plugin); }

void Router::add_plugin(Plugin p) { plugins_.push_back(std::move(p)); }

void Router::route(CommandContext& ctx, std::string_view name, const Json& args, ReplyFn done) const {
  if (auto pn = parse_plugin_name(name)) {
    // Only the first plugin with that name is tried. A false answer means it lacks the command,
    // and the error then names the full call.
    for (const Plugin& p : plugins_) {
      if (p.name != pn->plugin) continue;
      if (!p.call(pn->command, args, done)) done(Outcome::error(command_not_found(name)));
      return;
    }
    done(Outcome::error(plugin_not_found(pn->plugin)));
    return;
  }
  Outcome r;
  if (!dispatch_(ctx, name, &args, r)) r = Outcome::error(command_not_found(name));
  done(std::move(r));
}

void EventQueue::push(std::string name, std::string payload) {
  bool wake = false;
  {
    MutexLock g(mu_);
    items_.emplace_back(std::move(name), std::move(payload));
    // Only the first push after a drain asks for a wake, and wake_ runs outside the lock.
    if (!scheduled_) scheduled_ = wake = true;
  }
  if (wake) wake_();
}

void EventQueue::drain(const Deliver& deliver) {
  std::deque<std::pair<std::string, std::string>> batch;
  {
    MutexLock g(mu_);
    // The whole deque is taken under the lock and delivered after the lock is released. This lets
    // deliver push new events, which schedule a fresh wake because scheduled_ was cleared here.
    batch.swap(items_);
    scheduled_ = false;
  }
  for (auto& [name, payload] : batch) deliver(name, payload);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a file: address, or nothing.
std::optional<std::string> file_uri_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size() || ascii_lower(uri.substr(0, scheme.size())) != scheme) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      if (i + 2 >= rest.size()) return std::nullopt;
      const int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const char c = static_cast<char>(hi * 16 + lo);
      if (c == '\0') return std::nullopt;
      out += c;
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      out += rest[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> out;
  size_t pos = 0;
  // Lines split on '\n', with '\r' and spaces trimmed. Blank and '#' lines are skipped, and
  // non-local URIs are dropped. The break after the last piece handles lists with or without a
  // final newline.
  while (pos <= list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(pos, end - pos);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!line.empty() && line.front() != '#') {
      if (auto p = file_uri_path(line)) out.push_back(std::move(*p));
    }
    if (end == list.size()) break;
    pos = end + 1;
  }
  return out;
}

std::string any_case_pattern(std::string_view ext) {
  // Letters become bracket pairs, lowercase first: "jpg" gives "*.[jJ][pP][gG]". Glob specials are
  // each placed alone in brackets. Other bytes, non-ASCII included, are copied unchanged.
  std::string out = "*.";
  for (char c : ext) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      out += '[';
      out += static_cast<char>(lower ? c : c - 'A' + 'a');
      out += static_cast<char>(lower ? c - 'a' + 'A' : c);
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string drop_payload(const std::vector<std::string>& paths, double x, double y) {
  JsonWriter w;
  w.begin_object().key("paths").value(paths);
  w.key("position").begin_object().field("x", x).field("y", y).end_object();
  w.end_object();
  return w.take();
}

}  // namespace qv::shell
