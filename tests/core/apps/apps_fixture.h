#pragma once
// Shared set-up of the application and login-item tests: the cleanup
// fixture's stand-in settings, application folders inside the temporary
// HOME, and fixture bundles with XML or binary Info.plist files.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cleanup/cleanup_fixture.h"
#include "core/process.h"
#include "core/settings.h"
#include "support/temp_home.h"

namespace qv::test {

inline const std::vector<std::string>& apps_env_keys() {
  static const std::vector<std::string> keys{"QV_SFLTOOL_FIXTURE", "QV_SFLTOOL_STATUS", "QV_SFLTOOL_STDERR_BYTES",
                                             "QV_LOGIN_ITEMS_FIXTURE", "QV_LOGIN_ITEMS_STATUS"};
  return keys;
}

class AppsTest : public CleanupTest {
 protected:
  void SetUp() override {
    CleanupTest::SetUp();
    for (const auto& k : apps_env_keys()) ::unsetenv(k.c_str());
    apps_ = home() + "/Applications";
    sys_apps_ = scratch() + "/Applications";
    agents_ = scratch() + "/LaunchAgents";
    Settings s = settings();
    s.applications = {sys_apps_, apps_};
    s.applications_set = true;
    s.system_launch_agents = agents_;
    set_settings(s);
  }
  void TearDown() override {
    for (const auto& k : apps_env_keys()) ::unsetenv(k.c_str());
    CleanupTest::TearDown();
  }

  static std::string plist_xml(const std::string& id, const std::string& version) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    if (!id.empty()) s += "  <key>CFBundleIdentifier</key>\n  <string>" + id + "</string>\n";
    if (!version.empty()) s += "  <key>CFBundleShortVersionString</key>\n  <string>" + version + "</string>\n";
    return s + "</dict>\n</plist>\n";
  }
  // A bundle folder with an XML Info.plist (none when both values are empty)
  // and one binary of `bytes` bytes.
  static std::string bundle(const std::string& dir, const std::string& file_name, const std::string& id,
                            const std::string& version = "1.0", size_t bytes = 9000) {
    const std::string b = dir + "/" + file_name;
    make_dirs(b + "/Contents/MacOS");
    if (!id.empty() || !version.empty()) write_text(b + "/Contents/Info.plist", plist_xml(id, version));
    write_text(b + "/Contents/MacOS/main", std::string(bytes, 'b'));
    return b;
  }
  // Writes a binary property list with Python's own writer.
  static void binary_plist(const std::string& path, const std::string& id, const std::string& version) {
    RunResult r = run_process(
        "python3", {"-c",
                    "import plistlib, sys\n"
                    "d = {'CFBundleName': 'X', 'CFBundleIdentifier': sys.argv[2], 'LSMinimumSystemVersion': 14}\n"
                    "if sys.argv[3]: d['CFBundleShortVersionString'] = sys.argv[3]\n"
                    "open(sys.argv[1], 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n",
                    path, id, version});
    ASSERT_TRUE(r.success()) << r.spawn_error << r.err;
  }
  // Every path that a Trash tool was asked to move, from the stand-ins' log.
  std::vector<std::string> trashed() const {
    std::vector<std::string> out;
    for (const auto& l : log_lines()) {
      if (l.rfind("osascript trash ", 0) == 0) out.push_back(l.substr(16));
      if (l.rfind("trash-tool ", 0) == 0) out.push_back(l.substr(11));
    }
    return out;
  }

  std::string apps_;      // ~/Applications
  std::string sys_apps_;  // stands in for /Applications
  std::string agents_;    // stands in for /Library/LaunchAgents
};

}  // namespace qv::test
