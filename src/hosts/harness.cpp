// JSON lines on standard input and output around the command table: one
// request per input line, one answer per output line, events as they happen.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "core/json.h"
#include "hosts/host_common.h"

namespace {

std::mutex g_out_mu;

void write_line(const std::string& line) {
  std::lock_guard g(g_out_mu);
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

void bad_request(const std::string& reason) {
  write_line("{\"id\":null,\"ok\":false,\"error\":" + qv::json_string("bad request: " + reason) + "}");
}

}  // namespace

int main(int argc, char** argv) {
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
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    qv::Json req = qv::Json::parse(line, nullptr, false);
    if (req.is_discarded()) {
      bad_request("not valid JSON");
      continue;
    }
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
    const std::string id = id_it == req.end() ? "null" : qv::to_compact(*id_it);
    qv::Json args = qv::Json::object();
    if (auto a = req.find("args"); a != req.end()) args = *a;
    log.write(cmd, qv::to_compact(args));

    qv::Reply r = qv::host_call(ctx, cmd, &args);
    if (r.ok) write_line("{\"id\":" + id + ",\"ok\":true,\"value\":" + r.body + "}");
    else write_line("{\"id\":" + id + ",\"ok\":false,\"error\":" + qv::json_string(r.body) + "}");
  }
  // End of input: leave at once, even with a scan still running.
  {
    std::lock_guard g(g_out_mu);
    std::fflush(stdout);
    ::_exit(0);
  }
}
