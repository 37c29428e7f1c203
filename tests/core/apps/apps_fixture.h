#pragma once
// Shared set-up of the application and login-item tests: the cleanup
// fixture's stand-in settings, application folders inside the temporary
// HOME, and fixture bundles with XML or binary Info.plist files.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cleanup/cleanup_fixture.h"
#include "core/base/process.h"
#include "core/base/settings.h"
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
  // A binary property list written byte by byte from its objects' encodings,
  // object 0 at the top (offsets and references 4 bytes wide): lists that no
  // writer makes, nested or looping at will.
  static std::string be(uint64_t v, size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }
  static std::string bp_marker(unsigned type, uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>((type << 4) | count));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x13" + be(count, 8);
  }
  static std::string bp_ascii(const std::string& s) { return bp_marker(0x5, s.size()) + s; }
  static std::string bp_array(const std::vector<uint32_t>& refs) {
    std::string out = bp_marker(0xA, refs.size());
    for (uint32_t r : refs) out += be(r, 4);
    return out;
  }
  static std::string bp_dict(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values) {
    std::string out = bp_marker(0xD, keys.size());
    for (uint32_t r : keys) out += be(r, 4);
    for (uint32_t r : values) out += be(r, 4);
    return out;
  }
  static std::string bplist(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& o : objects) {
      offsets.push_back(out.size());
      out += o;
    }
    const uint64_t table = out.size();
    for (uint64_t off : offsets) out += be(off, 4);
    out += std::string(6, '\0') + "\x04\x04" + be(objects.size(), 8) + be(0, 8) + be(table, 8);
    return out;
  }
  // An Info.plist dictionary with an identifier and a version whose "Extra"
  // value is `levels` arrays, each holding the next (`fan` times over: each
  // level expands to `fan` copies of the one below).
  static std::string nested_info_plist(size_t levels, size_t fan = 1) {
    std::vector<std::string> o{bp_dict({1, 2, 3}, {4, 5, 6}), bp_ascii("CFBundleIdentifier"),
                               bp_ascii("CFBundleShortVersionString"), bp_ascii("Extra"),
                               bp_ascii("com.example.Deep"), bp_ascii("1.0")};
    for (size_t i = 0; i < levels; ++i) {
      const auto next = static_cast<uint32_t>(o.size() + 1);
      o.push_back(i + 1 == levels ? bp_array({}) : bp_array(std::vector<uint32_t>(fan, next)));
    }
    return bplist(o);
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
