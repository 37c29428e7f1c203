// get_monitor and stop_process through the harness, with a /proc fixture and
// stand-in tools.

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include <gtest/gtest.h>

#include "support/harness_client.h"
#include "support/temp_home.h"

using qv::test::Harness;
using qv::test::HarnessOptions;
using qv::test::OJson;

namespace {

const char* kPmset =
    "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=4653155)\t15%; discharging; 0:45 remaining present: "
    "true\n";
const char* kIoreg =
    "+-o AppleSmartBattery  <class AppleSmartBattery>\n    {\n      \"CycleCount\" = 321\n"
    "      \"AppleRawMaxCapacity\" = 4500\n      \"MaxCapacity\" = 100\n      \"DesignCapacity\" = 5000\n    }\n";
// Two node lines for one port (IPv4 and IPv6) are expected to collapse into a single entry with
// address "all", and the loopback listener is expected as "local".
const char* kLsof =
    "COMMAND   PID  USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
    "postgres  512 alice    7u  IPv4 0x3      0t0  TCP 127.0.0.1:5432 (LISTEN)\n"
    "node     4100 alice   21u  IPv4 0x1      0t0  TCP *:3000 (LISTEN)\n"
    "node     4100 alice   22u  IPv6 0x2      0t0  TCP *:3000 (LISTEN)\n";

// Writes a stat line in which field 14 (user time) is ticks and field 24 (resident size) is
// rss_pages; the expected "mem" is that page count times the host page size.
std::string pid_stat(int pid, const std::string& name, int ticks, int rss_pages) {
  return std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 4194560 0 0 0 0 " + std::to_string(ticks) +
         " 0 0 0 20 0 1 0 100 2000000 " + std::to_string(rss_pages) +
         " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

// A small /proc: four processors, 3 GiB of memory with 1 GiB used, swap,
// two interfaces and four processes.
struct ProcFixture {
  // The boot time lies 1000 seconds before the fixture is built and is written as btime, so the
  // uptime starts near 1000.
  std::string root = qv::test::scratch() + "/proc";
  int64_t boot = static_cast<int64_t>(::time(nullptr)) - 1000;

  ProcFixture() {
    using qv::test::write_text;
    // The four per-processor lines give cpuCores 4; a single sample has nothing to compare
    // against, so cpuPercent is 0.0.
    write_text(root + "/stat",
               "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 25 0 25 200 0 0 0 0 0 0\ncpu1 25 0 25 200 0 0 0 0 0 0\n"
               "cpu2 25 0 25 200 0 0 0 0 0 0\ncpu3 25 0 25 200 0 0 0 0 0 0\nbtime " +
                   std::to_string(boot) + "\n");
    // 3145728 kB is 3 GiB (3221225472 bytes), and total minus available is 1048576 kB, or 1 GiB;
    // 1/3 as float gives pressure 33.333336, and swap used is 2048 − 1024 kB, or 1048576 bytes.
    write_text(root + "/meminfo",
               "MemTotal:        3145728 kB\nMemFree:          100000 kB\nMemAvailable:    2097152 kB\n"
               "SwapTotal:          2048 kB\nSwapFree:           1024 kB\n");
    set_net(1000, 500);
    write_text(root + "/1/stat", pid_stat(1, "init", 5, 10));
    // A name containing ") (" checks that the name ends at the last parenthesis, and the 0xff byte
    // is expected back as U+FFFD.
    write_text(root + "/42/stat", pid_stat(42, "odd) (name", 5, 20));
    write_text(root + "/77/stat", pid_stat(77, "bad\xff", 5, 30));
    write_text(root + "/300/stat", pid_stat(300, "Safari", 5, 40));
    qv::test::make_dirs(root + "/self");
  }
  // Rewrites the loopback counters (the first and ninth numbers after "lo:") so that the next
  // sample sees new totals; eth0 stays at zero.
  void set_net(uint64_t rx, uint64_t tx) {
    qv::test::write_text(root + "/net/dev",
                         "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
                         "    lo: " + std::to_string(rx) + " 1 0 0 0 0 0 0 " + std::to_string(tx) +
                             " 1 0 0 0 0 0 0\n  eth0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
  }
};

HarnessOptions with_tools(const ProcFixture& f) {
  HarnessOptions o;
  o.args = {"--proc-root", f.root};
  o.env = {{"QV_PMSET_OUT", kPmset},
           {"QV_IOREG_OUT", kIoreg},
           {"QV_LSOF_OUT", kLsof},
           {"QV_SW_VERS_OUT", "14.5\n"},
           {"QV_SYSCTL_OUT", "Apple M2 Pro\n"}};
  return o;
}

// Keys are collected in the order the object iterates them, which the key-order check below relies
// on.
std::vector<std::string> keys_of(const OJson& obj) {
  std::vector<std::string> k;
  for (auto it = obj.begin(); it != obj.end(); ++it) k.push_back(it.key());
  return k;
}

}  // namespace

TEST(GetMonitor, SampleShapeAndFiguresFromTheFixture) {
  ProcFixture f;
  Harness h(with_tools(f));
  auto a = h.call("get_monitor");
  ASSERT_TRUE(a.ok) << a.error;
  const OJson& v = a.value;
  EXPECT_EQ(keys_of(v),
            (std::vector<std::string>{"healthScore", "healthLabel", "machine", "uptimeSecs", "cpuPercent", "cpuCores",
                                      "cpuHistory", "gpuPercent", "gpuCores", "memoryUsed", "memoryTotal",
                                      "memoryPressure", "swapUsed", "battery", "diskTotal", "diskAvailable",
                                      "diskUsedPct", "netDownBps", "netUpBps", "netHistoryDown", "fanRpm", "fanLabel",
                                      "processes", "ports"}));
  const std::string& raw = a.raw;
  EXPECT_NE(raw.find(R"("machine":"M2 3 GB macOS 14.5",)"), std::string::npos) << raw;
  EXPECT_NE(raw.find(R"("cpuPercent":0.0,"cpuCores":4,"cpuHistory":[0.0],"gpuPercent":0.0,"gpuCores":0,)"),
            std::string::npos)
      << raw;
  EXPECT_NE(raw.find(R"("memoryUsed":1073741824,"memoryTotal":3221225472,"memoryPressure":33.333336,"swapUsed":1048576,)"),
            std::string::npos)
      << raw;
  EXPECT_NE(raw.find(R"("battery":{"percent":15.0,"healthPercent":90,"cycles":321,"charging":false,"timeLeftMins":45,"topDrain":"init"},)"),
            std::string::npos)
      << raw;
  EXPECT_NE(raw.find(R"("netDownBps":0,"netUpBps":0,"netHistoryDown":[0],"fanRpm":0,"fanLabel":"Off · managed by macOS",)"),
            std::string::npos)
      << raw;
  // The middle dot is two bytes in UTF-8, so the label's four plus two plus seventeen bytes give
  // 23.
  EXPECT_EQ(std::string("Off \u00b7 managed by macOS").size(), 23u);
  // Resident sizes are expected in bytes, so they follow the page size of the host.
  const long page = ::sysconf(_SC_PAGESIZE);
  EXPECT_EQ(v["processes"].dump(),
            OJson::parse(R"([{"name":"init","pid":1,"cpu":0.0,"mem":)" + std::to_string(10 * page) +
                         R"(,"powerEst":0.0},{"name":"odd) (name","pid":42,"cpu":0.0,"mem":)" +
                         std::to_string(20 * page) + R"(,"powerEst":0.0},{"name":"bad\uFFFD","pid":77,"cpu":0.0,"mem":)" +
                         std::to_string(30 * page) + R"(,"powerEst":0.0},{"name":"Safari","pid":300,"cpu":0.0,"mem":)" +
                         std::to_string(40 * page) + R"(,"powerEst":0.0}])")
                .dump());
  EXPECT_NE(raw.find(R"("ports":[{"port":3000,"process":"node","pid":4100,"address":"all"},{"port":5432,"process":"postgres","pid":512,"address":"local"}]})"),
            std::string::npos)
      << raw;

  // The 30-second margin covers the time between building the fixture and taking the sample.
  uint64_t uptime = v["uptimeSecs"].get<uint64_t>();
  EXPECT_GE(uptime, 1000u);
  EXPECT_LE(uptime, 1030u);

  // The startup volume is the real "/"; its figures feed the score together
  // with the low, discharging battery.
  uint64_t total = v["diskTotal"].get<uint64_t>(), avail = v["diskAvailable"].get<uint64_t>();
  EXPECT_GT(total, 0u);
  EXPECT_LE(avail, total);
  float disk = v["diskUsedPct"].get<float>();
  // Each percent of disk use above 70 costs two thirds of a point, up to 20 points; the low,
  // discharging battery costs a fixed 10. For example, 85% used gives 100 − 10 − 10 = 80, which is
  // "Good".
  float disk_penalty = std::min(std::max(disk - 70.0f, 0.0f) / 1.5f, 20.0f);
  uint32_t score = v["healthScore"].get<uint32_t>();
  EXPECT_EQ(score, static_cast<uint32_t>(std::round(100.0f - disk_penalty - 10.0f)));
  EXPECT_EQ(v["healthLabel"], score >= 80 ? "Good" : score >= 55 ? "Fair" : "Stressed");
}

TEST(GetMonitor, RatesAndHistoriesOverFortyTwoSamples) {
  ProcFixture f;
  Harness h(with_tools(f));
  auto first = h.call("get_monitor");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value["netHistoryDown"], OJson::parse("[0]"));
  EXPECT_EQ(first.value["cpuHistory"].size(), 1u);

  // The receive counter grows by 2,000,000 bytes and the send counter by 1,000 bytes over the time
  // since the first sample.
  f.set_net(1000 + 2000000, 500 + 1000);
  auto second = h.call("get_monitor");
  ASSERT_TRUE(second.ok);
  uint64_t down = second.value["netDownBps"].get<uint64_t>();
  uint64_t up = second.value["netUpBps"].get<uint64_t>();
  EXPECT_GT(down, 0u);
  EXPECT_LE(down, 10000000u);  // at most the difference over the 0.2 s floor
  EXPECT_GT(up, 0u);
  // 1,000 bytes over the 0.2-second floor is at most 5,000 per second.
  EXPECT_LE(up, 5000u);
  // Each sample appends its download rate to the history.
  EXPECT_EQ(second.value["netHistoryDown"], OJson::array({0, down}));

  f.set_net(10, 10);  // counters went down: rate 0
  OJson last;
  // Together with the two earlier samples, this loop brings the count to 41.
  for (int i = 3; i <= 41; ++i) {
    auto a = h.call("get_monitor");
    ASSERT_TRUE(a.ok);
    if (i == 3) {
      EXPECT_EQ(a.value["netDownBps"], 0);
      EXPECT_EQ(a.value["netUpBps"], 0);
    }
    last = a.value;
  }
  // 41 samples: the first one's entry is gone, the second one's is the oldest.
  ASSERT_EQ(last["netHistoryDown"].size(), 40u);
  EXPECT_EQ(last["cpuHistory"].size(), 40u);
  // The oldest entry left is the second sample's rate.
  EXPECT_EQ(last["netHistoryDown"][0], down);
  // The 42nd sample drops that entry too, so the oldest is now the third sample's rate of 0.
  auto a = h.call("get_monitor");
  ASSERT_EQ(a.value["netHistoryDown"].size(), 40u);
  EXPECT_EQ(a.value["netHistoryDown"][0], 0);
  EXPECT_EQ(a.value["cpuHistory"].size(), 40u);
}

TEST(GetMonitor, EverythingMissingGivesTheFallbacks) {
  std::string empty_bin = qv::test::scratch() + "/empty-bin";
  qv::test::make_dirs(empty_bin);
  HarnessOptions o;
  o.args = {"--proc-root", qv::test::scratch() + "/no-proc"};
  o.env = {{"PATH", empty_bin}};  // no tool can be started
  Harness h(o);
  auto a = h.call("get_monitor");
  ASSERT_TRUE(a.ok) << a.error;
  const OJson& v = a.value;
  // Even with no memory figure the machine text says 1 GB, and the version part is left empty.
  EXPECT_EQ(v["machine"], "0c 1 GB macOS ");
  EXPECT_EQ(v["cpuCores"], 0);
  EXPECT_EQ(v["memoryTotal"], 0);
  EXPECT_NE(a.raw.find(R"("memoryUsed":0,"memoryTotal":0,"memoryPressure":0.0,"swapUsed":0,)"), std::string::npos);
  // Without the battery tools the percent falls back to 100 and the other figures to null.
  EXPECT_NE(a.raw.find(R"("battery":{"percent":100.0,"healthPercent":null,"cycles":null,"charging":false,"timeLeftMins":null,"topDrain":"—"})"),
            std::string::npos)
      << a.raw;
  EXPECT_EQ(v["processes"], OJson::array());
  EXPECT_EQ(v["ports"], OJson::array());
  // No boot time: the uptime is the current Unix time.
  EXPECT_NEAR(static_cast<double>(v["uptimeSecs"].get<uint64_t>()), static_cast<double>(::time(nullptr)), 30.0);
}

namespace {

// The harness started by this test: our child named quorvanta-harness.
int harness_pid() {
  // The kernel cuts a process name to 15 bytes, so the harness's name is matched by its first 15
  // characters; the result is the last such child of this process, or 0.
  int found = 0;
  DIR* d = ::opendir("/proc");
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    std::string stat = qv::test::read_text(std::string("/proc/") + e->d_name + "/stat");
    // Searching from the end for the closing parenthesis copes with names that themselves contain
    // ")".
    auto close = stat.rfind(')');
    if (stat.empty() || close == std::string::npos) continue;
    if (stat.find("(quorvanta-harne") == std::string::npos) continue;
    // close + 4 skips ") S " to reach the parent pid; in "123 (x) S 456", that offset lands on the
    // 4.
    int ppid = std::atoi(stat.c_str() + close + 4);
    if (ppid == ::getpid()) found = std::atoi(e->d_name);
  }
  if (d) ::closedir(d);
  return found;
}

}  // namespace

TEST(StopProcess, EveryExitPath) {
  const std::string log = qv::test::scratch() + "/kill.log";
  qv::test::make_dirs(qv::test::scratch());
  const uint32_t target = 4242424;  // above the kernel's pid range; the stand-in signals nothing anyway

  struct Case {
    const char* term_exit;
    const char* kill_exit;
    bool ok;
    const char* runs;
  } cases[] = {
      {"0", "0", true, "kill -TERM 4242424\n"},
      {"1", "0", true, "kill -TERM 4242424\nkill -KILL 4242424\n"},
      {"1", "3", false, "kill -TERM 4242424\nkill -KILL 4242424\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runs);
    ::unlink(log.c_str());
    HarnessOptions o;
    o.env = {{"QV_KILL_LOG", log}, {"QV_KILL_TERM_EXIT", c.term_exit}, {"QV_KILL_KILL_EXIT", c.kill_exit}};
    Harness h(o);
    auto a = h.call("stop_process", {{"pid", target}});
    if (c.ok) {
      ASSERT_TRUE(a.ok) << a.error;
      EXPECT_EQ(a.raw, "null");
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.error, "Could not stop PID 4242424");
    }
    EXPECT_EQ(qv::test::read_text(log), c.runs);
  }
}

TEST(StopProcess, RefusedPidsRunNothing) {
  const std::string log = qv::test::scratch() + "/kill.log";
  qv::test::make_dirs(qv::test::scratch());
  HarnessOptions o;
  o.env = {{"QV_KILL_LOG", log}};
  Harness h(o);
  int self = harness_pid();
  ASSERT_GT(self, 1);
  // Values up to 4294967295 pass the argument check and are then refused; 0, 1 and the harness's
  // own pid are refused as well.
  for (uint64_t pid : {uint64_t{0}, uint64_t{1}, static_cast<uint64_t>(self), uint64_t{2147483648u},
                       uint64_t{4294967295u}}) {
    SCOPED_TRACE(pid);
    auto a = h.call("stop_process", {{"pid", pid}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "Refusing to stop this process");
  }
  EXPECT_EQ(::access(log.c_str(), F_OK), -1);  // kill never ran

  // One more than the largest 32-bit value fails the argument check instead.
  auto big = h.call("stop_process", {{"pid", 4294967296ull}});
  EXPECT_FALSE(big.ok);
  EXPECT_NE(big.error.find("invalid args `pid` for command `stop_process`"), std::string::npos) << big.error;
  auto missing = h.call("stop_process");
  EXPECT_EQ(missing.error, "invalid args `pid` for command `stop_process`: command stop_process missing required key pid");
}

TEST(StopProcess, KillThatCannotStart) {
  std::string empty_bin = qv::test::scratch() + "/empty-bin";
  qv::test::make_dirs(empty_bin);
  HarnessOptions o;
  o.env = {{"PATH", empty_bin}};
  Harness h(o);
  auto a = h.call("stop_process", {{"pid", 4242424}});
  EXPECT_FALSE(a.ok);
  // With nothing on PATH the kill tool cannot be started, and the error is the operating system's
  // message for the failed start.
  EXPECT_EQ(a.error, "No such file or directory (os error 2)");
}
