#pragma once
// Shared set-up of the cleanup and restore tests: no lookup wait, the
// fallback Trash tool stand-in, the stand-in modes cleared, and helpers for
// the Trash of the test's home.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/settings.h"
#include "support/temp_home.h"

namespace qv::test {

inline const std::vector<std::string>& standin_env_keys() {
  static const std::vector<std::string> keys{
      "QV_OSASCRIPT_MODE",  "QV_OSASCRIPT_MATCH", "QV_OSASCRIPT_ERROR",  "QV_OSASCRIPT_STATUS",
      "QV_OSASCRIPT_MOVE_MODE", "QV_TRASH_STYLE", "QV_STANDIN_LOG",     "QV_TRASH_TOOL_MODE",
      "QV_TRASH_TOOL_MATCH", "QV_TRASH_TOOL_ERROR", "QV_TRASH_TOOL_STATUS"};
  return keys;
}

class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& k : standin_env_keys()) ::unsetenv(k.c_str());
    saved_ = settings();
    Settings s = saved_;
    s.trash_lookup_wait_ms = 0;
    s.trash_tool = std::string(QV_STANDINS_DIR) + "/trash-tool";
    set_settings(s);
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    log_ = scratch() + "/standin.log";
    ::setenv("QV_STANDIN_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& k : standin_env_keys()) ::unsetenv(k.c_str());
    set_settings(saved_);
    ::setenv("PATH", saved_path_.c_str(), 1);
  }

  static void env(const char* k, const std::string& v) { ::setenv(k, v.c_str(), 1); }
  // PATH without the stand-ins, so osascript cannot be started.
  void hide_standins() { ::setenv("PATH", "/usr/bin:/bin", 1); }
  void set_trash_tool(const std::string& p) {
    Settings s = settings();
    s.trash_tool = p;
    set_settings(s);
  }

  static std::string trash() { return home() + "/.Trash"; }
  static bool there(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
  }
  // Writes a file of n bytes (so that it has blocks on disk) and answers its path.
  static std::string file(const std::string& p, size_t n = 5000) {
    write_text(p, std::string(n, 'x'));
    return p;
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::ifstream f(log_);
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }
  static std::string data_dir() { return home() + "/Library/Application Support/Quorvanta"; }

  std::string log_;

 private:
  Settings saved_;
  std::string saved_path_;
};

}  // namespace qv::test
