// Every test runs with HOME (and XDG_DATA_HOME below it) set to a fresh
// temporary folder and the stand-in tools first on PATH, so nothing reaches
// the real home, Trash or tools.

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qv::test {

namespace {
std::unique_ptr<TempHome> g_home;
std::string g_scratch;

class FreshHome : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    g_home = std::make_unique<TempHome>();
    g_scratch = g_home->root() + "/scratch";
    ::setenv("HOME", g_home->home().c_str(), 1);
    // The desktop's Trash follows XDG_DATA_HOME: under the fresh home too.
    ::setenv("XDG_DATA_HOME", (g_home->home() + "/.local/share").c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    g_home.reset();
    ::setenv("HOME", "/nonexistent-test-home", 1);
    ::setenv("XDG_DATA_HOME", "/nonexistent-test-home/.local/share", 1);
  }
};
}  // namespace

const std::string& home() { return g_home->home(); }
const std::string& scratch() { return g_scratch; }

}  // namespace qv::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string path = std::string(QV_STANDINS_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("XDG_DATA_HOME", "/nonexistent-test-home/.local/share", 1);
  ::testing::UnitTest::GetInstance()->listeners().Append(new qv::test::FreshHome);
  return RUN_ALL_TESTS();
}
