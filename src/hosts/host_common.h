#pragma once
// What the harness, the devhost and the window share: the platform flags, the
// per-call log and one routed command call.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/dispatcher.h"
#include "core/base/locked.h"
#include "core/base/settings.h"

namespace qv {

// Appends {"cmd":…,"args":…} per call to the settings' log file, if any.
class CallLog {
 public:
  explicit CallLog(const std::string& path);
  ~CallLog();
  void write(std::string_view cmd, std::string_view compact_args);

 private:
  Mutex mu_;
  std::FILE* f_ QV_PT_GUARDED_BY(mu_) = nullptr;  // set once, by the constructor
};

// Routes one call from a host: the dispatcher, or "Command {} not found".
Outcome host_call(CommandContext& ctx, std::string_view name, const Json* payload);

// Reads the platform flags into the settings; prints the error and exits 2 on
// a bad flag. Answers what was left over.
std::vector<std::string> apply_settings_flags(int argc, char** argv, const char* prog);

}  // namespace qv
