/*
 * Holds one process-wide Settings object that settings() reads and set_settings replaces by copy,
 * and turns the hosts' command-line flags into such an object. parse_settings_flags writes only
 * into the Settings it is given; nothing changes process-wide until set_settings copies one in.
 */
#include "core/base/settings.h"

#include <charconv>

namespace qv {

namespace {
// A function-local static, built with its defaults on first use.
Settings& slot() {
  static Settings s;
  return s;
}
}  // namespace

const Settings& settings() { return slot(); }
void set_settings(const Settings& s) { slot() = s; }

Result<void> parse_settings_flags(const std::vector<std::string>& argv, Settings& out,
                                 std::vector<std::string>& rest) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Takes the argument after the flag and moves `i` past it, so the loop never reads a flag's
    // value as a flag; false when the flag is last.
    auto next = [&](std::string& dst) -> bool {
      if (i + 1 >= argv.size()) return false;
      dst = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--trash-tool") {
      if (!next(out.trash_tool)) return fail("--trash-tool needs a path");
    } else if (a == "--sips") {
      if (!next(out.sips)) return fail("--sips needs a path");
    } else if (a == "--applications") {
      // Each repeat of the flag adds one more folder, in order.
      if (!next(v)) return fail("--applications needs a folder");
      out.applications.push_back(v);
      out.applications_set = true;
    } else if (a == "--system-launch-agents") {
      if (!next(out.system_launch_agents)) return fail("--system-launch-agents needs a folder");
    } else if (a == "--trash-lookup-wait-ms") {
      if (!next(v)) return fail("--trash-lookup-wait-ms needs a number");
      int n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // The whole text must be digits: "40ms" fails the end check, "-1" the sign check, and a
      // number too large for int fails with an out-of-range error.
      if (ec != std::errc() || p != v.data() + v.size() || n < 0) return fail("--trash-lookup-wait-ms needs a number");
      out.trash_lookup_wait_ms = n;
    } else if (a == "--proc-root") {
      if (!next(out.proc_root)) return fail("--proc-root needs a folder");
    } else if (a == "--log") {
      if (!next(out.log_file)) return fail("--log needs a file");
    } else {
      // Arguments that are not these flags keep their order in `rest`.
      rest.push_back(a);
    }
  }
  return {};
}

}  // namespace qv
