/*
 * Shared host plumbing: an append-only call log that writes one JSON line per call, a call router
 * that turns an unknown command into an error outcome, and flag parsing that installs the settings
 * or exits with status 2.
 */
#include "hosts/host_common.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/base/json.h"

namespace qv {

CallLog::CallLog(const std::string& path) {
  if (!path.empty()) f_ = std::fopen(path.c_str(), "a");
}

CallLog::~CallLog() {
  if (f_) std::fclose(f_);
}

void CallLog::write(std::string_view cmd, std::string_view compact_args) {
  if (!f_) return;
  std::string line = "{\"cmd\":" + json_string(cmd) + ",\"args\":" + std::string(compact_args) + "}\n";
  // The line is built before the lock is taken, so the mutex covers only the write and the flush.
  MutexLock g(mu_);
  std::fwrite(line.data(), 1, line.size(), f_);
  std::fflush(f_);
}

Outcome host_call(CommandContext& ctx, std::string_view name, const Json* payload) {
  Outcome r;
  if (!dispatch_command(ctx, name, payload, r)) r = Outcome::error(command_not_found(name));
  return r;
}

std::vector<std::string> apply_settings_flags(int argc, char** argv, const char* prog) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Settings s;
  std::vector<std::string> rest;
  if (auto parsed = parse_settings_flags(args, s, rest); !parsed) {
    std::fprintf(stderr, "%s: %s\n", prog, parsed.error().c_str());
    std::exit(2);
  }
  set_settings(s);
  return rest;
}

}  // namespace qv
