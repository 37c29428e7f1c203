// JSON lines on standard input and output around the command table: one
// request per input line, one answer per output line, events as they happen.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

#include "core/commands/dispatcher.h"
#include "core/base/json.h"
#include "core/base/locked.h"
#include "hosts/host_common.h"

namespace {

// Guards the standard output: one line at a time.
constinit qv::Mutex g_out_mu;

void write_line(const std::string& line) {
  qv::MutexLock g(g_out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class StdoutEvents : public qv::EventSink {
 public:
  void emit(std::string_view name, std::string payload) override {
    write_line("{\"event\":" + qv::json_string(name) + ",\"payload\":" + payload + "}");
  }
};

// Where the raw text of the top-level member `want` of a request line sits,
// so the id goes back byte for byte as it came. The line has already been
// read as a valid JSON object. The last member of that name wins, as when the
// line is parsed; nothing when the member is absent or the layout is unusual.
std::optional<std::string_view> raw_member(std::string_view s, std::string_view want) {
  auto ws = [&](size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    return i;
  };
  auto skip_string = [&](size_t i) {  // s[i] is the opening quote
    for (++i; i < s.size(); ++i) {
      if (s[i] == '\\') ++i;
      else if (s[i] == '"') return i + 1;
    }
    return s.size();
  };
  auto skip_value = [&](size_t i) {
    if (i >= s.size()) return i;
    if (s[i] == '"') return skip_string(i);
    if (s[i] == '{' || s[i] == '[') {
      int depth = 0;
      while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
          i = skip_string(i);
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
        ++i;
      }
      return i;
    }
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ' && s[i] != '\t' && s[i] != '\n' &&
           s[i] != '\r')
      ++i;
    return i;
  };
  std::optional<std::string_view> found;
  size_t i = ws(0);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  i = ws(i + 1);
  while (i < s.size() && s[i] == '"') {
    const size_t kend = skip_string(i);
    const std::string_view key = s.substr(i, kend - i);
    bool match = key.size() == want.size() + 2 && key.substr(1, want.size()) == want;
    if (!match && key.find('\\') != std::string_view::npos) {
      qv::Json k = qv::Json::parse(key, nullptr, false);
      match = k.is_string() && k.get_ref<const std::string&>() == want;
    }
    i = ws(kend);
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    const size_t vstart = ws(i + 1);
    const size_t vend = skip_value(vstart);
    if (match) found = s.substr(vstart, vend - vstart);
    i = ws(vend);
    if (i >= s.size() || s[i] != ',') break;
    i = ws(i + 1);
  }
  return found;
}

void bad_request(const std::string& reason) {
  write_line("{\"id\":null,\"ok\":false,\"error\":" + qv::json_string("bad request: " + reason) + "}");
}

}  // namespace

int main(int argc, char** argv) {
  // Every command name of the table, one a line, sorted: the page's tests
  // compare it with the commands the page wraps.
  if (argc == 2 && std::string_view(argv[1]) == "--list-commands") {
    auto names = qv::command_table().names();
    std::sort(names.begin(), names.end());
    for (const auto& n : names) std::printf("%s\n", n.c_str());
    return 0;
  }
  auto rest = qv::apply_settings_flags(argc, argv, "quorvanta-harness");
  if (!rest.empty()) {
    std::fprintf(stderr, "quorvanta-harness: unknown argument %s\n", rest.front().c_str());
    return 2;
  }
  qv::CallLog log(qv::settings().log_file);
  qv::MonitorHist monitor;
  qv::CommandContext ctx{std::make_shared<qv::AppScan>(), &monitor, std::make_shared<StdoutEvents>()};

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) {
      bad_request("empty line");
      continue;
    }
    qv::Result<qv::Json> parsed = qv::parse_json(line);
    if (!parsed) {
      bad_request(parsed.error());
      continue;
    }
    qv::Json& req = *parsed;
    if (!req.is_object()) {
      bad_request("not a JSON object");
      continue;
    }
    auto cmd_it = req.find("cmd");
    if (cmd_it == req.end() || !cmd_it->is_string()) {
      bad_request("missing string cmd");
      continue;
    }
    const std::string cmd = cmd_it->get<std::string>();
    auto id_it = req.find("id");
    std::string id = "null";
    if (id_it != req.end()) {
      auto raw = raw_member(line, "id");
      id = raw && !raw->empty() ? std::string(*raw) : qv::to_compact(*id_it);
    }
    qv::Json args = qv::Json::object();
    if (auto a = req.find("args"); a != req.end()) args = *a;
    log.write(cmd, qv::to_compact(args));

    qv::Outcome r = qv::host_call(ctx, cmd, &args);
    if (r.ok) write_line("{\"id\":" + id + ",\"ok\":true,\"value\":" + r.text + "}");
    else write_line("{\"id\":" + id + ",\"ok\":false,\"error\":" + qv::json_string(r.text) + "}");
  }
  // End of input: leave at once, even with a scan still running.
  {
    qv::MutexLock g(g_out_mu);
    std::fflush(stdout);
    ::_exit(0);
  }
}
