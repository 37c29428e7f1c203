#pragma once
// Fixed places and waits of the platform, gathered so that the hosts and the
// tests can point them elsewhere. The defaults are what the program uses.

#include <string>
#include <vector>

#include "core/base/result.h"

namespace qv {

struct Settings {
  std::string trash_tool = "/usr/bin/trash";
  std::string sips = "/usr/bin/sips";
  // Empty: the program's own list of application folders.
  std::vector<std::string> applications;
  bool applications_set = false;
  std::string system_launch_agents = "/Library/LaunchAgents";
  int trash_lookup_wait_ms = 40;
  std::string proc_root = "/proc";
  std::string log_file;  // hosts only: one line per command call
};

const Settings& settings();
void set_settings(const Settings& s);

// Parses the hosts' platform flags ("--trash-tool PATH", ...). Unknown flags
// are left in `rest`. Fails with the text for the first bad flag.
Result<void> parse_settings_flags(const std::vector<std::string>& argv, Settings& out,
                                 std::vector<std::string>& rest);

}  // namespace qv
