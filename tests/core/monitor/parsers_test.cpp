// The monitor's text parsers and figures, as plain functions.

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/monitor/probes.h"
#include "core/monitor/sampler.h"
#include "core/monitor/proc_reader.h"
#include "core/monitor/sysinfo.h"

using namespace qv;

namespace {

// Writes the BatteryInfo into a fresh writer and hands back the text through take(), so whole JSON
// forms can be compared.
std::string json_of(const BatteryInfo& b) {
  JsonWriter w;
  write_json(w, b);
  return w.take();
}

}  // namespace

TEST(Pmset, PowerTexts) {
  struct Case {
    const char* text;
    float percent;
    bool charging;
    std::optional<uint32_t> mins;
  } cases[] = {
      {"Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t100%; charged; 0:00 remaining present: true\n",
       100, true, 0},
      {"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=1)\t85%; discharging; 4:32 remaining present: true\n",
       85, false, 272},
      {"Now drawing from 'Battery Power'\n -InternalBattery-0\t40%; charging; (no estimate)\n", 40, true, std::nullopt},
      {"'Battery Power' 50%; discharging; 1:10 then 2:05 remaining\n", 50, false, 125},
      {"'Battery Power' 50 %; discharging\n", 100, false, std::nullopt},  // blank before "%"
      {"'Battery Power' 7%; 3:xx; 12:+5 +1:00 1:2:3 :5\n", 7, false, 725},  // only 12:+5 qualifies
      {"Now drawing from 'AC Power'\n", 100, true, std::nullopt},           // no battery at all
      {"", 100, false, std::nullopt},
      {"'Battery Power' 9%; 99999999:59\n", 9, false, UINT32_MAX},  // saturates instead of wrapping
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A percent counts only when its digits touch "%"; otherwise it stays 100. Minutes come from
    // the last qualifying h:mm form, so 4:32 gives 272 and "1:10 then 2:05" gives 125. An hour
    // count too large for 32 bits clamps to UINT32_MAX. Text with no battery line gives no
    // minutes.
    PowerText t = parse_pmset(c.text);
    EXPECT_EQ(t.percent, c.percent);
    // The AC power source reports charging even when the state reads charged.
    EXPECT_EQ(t.charging, c.charging);
    EXPECT_EQ(t.time_left_mins, c.mins);
  }
}

TEST(Ioreg, NumbersAfterQuotedKeys) {
  // The quoted key must be followed by "=" and then digits. 4294967296 is 2^32 and does not fit in
  // 32 bits, so it gives nullopt instead of wrapping, while 4294967295 still parses.
  EXPECT_EQ(parse_ioreg_u32("  \"CycleCount\" = 187\n", "\"CycleCount\""), 187u);
  EXPECT_EQ(parse_ioreg_u32("\"CycleCount\" =      42", "\"CycleCount\""), 42u);
  EXPECT_EQ(parse_ioreg_u32("\"CycleCount\" = Yes", "\"CycleCount\""), std::nullopt);
  EXPECT_EQ(parse_ioreg_u32("\"CycleCount\" 12", "\"CycleCount\""), std::nullopt);
  EXPECT_EQ(parse_ioreg_u32("\"CycleCount\" = 4294967296", "\"CycleCount\""), std::nullopt);
  EXPECT_EQ(parse_ioreg_u32("\"CycleCount\" = 4294967295", "\"CycleCount\""), 4294967295u);
  EXPECT_EQ(parse_ioreg_u32("nothing here", "\"CycleCount\""), std::nullopt);
}

TEST(Battery, HealthFromCapacities) {
  struct Case {
    const char* ioreg;
    std::optional<uint32_t> health;
  } cases[] = {
      {"\"AppleRawMaxCapacity\" = 4500\n\"MaxCapacity\" = 100\n\"DesignCapacity\" = 5000\n", 90},
      {"\"AppleRawMaxCapacity\" = 5100\n\"DesignCapacity\" = 5000\n", 102},
      {"\"AppleRawMaxCapacity\" = 4500\n\"DesignCapacity\" = 0\n", std::nullopt},
      {"\"MaxCapacity\" = 100\n\"DesignCapacity\" = 100\n", 100},
      {"\"MaxCapacity\" = 100\n", std::nullopt},
      {"\"AppleRawMaxCapacity\" = 4294967295\n\"DesignCapacity\" = 1\n", UINT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ioreg);
    // Health is the raw maximum capacity over the design capacity, as a percent: 4500/5000 gives
    // 90, and 5100/5000 gives 102, with no upper clamp. A design capacity of 0 gives nullopt.
    // Without the raw figure, MaxCapacity is used (100/100 gives 100). A product that overflows
    // clamps to UINT32_MAX.
    EXPECT_EQ(battery_from_texts("", c.ioreg, "x").healthPercent, c.health);
  }
}

TEST(Battery, JsonForm) {
  BatteryInfo b = battery_from_texts("'Battery Power' 85%; discharging; 4:32 remaining",
                                     "\"CycleCount\" = 12\n\"AppleRawMaxCapacity\" = 4500\n\"DesignCapacity\" = 5000",
                                     "Safari");
  // Percent prints with one decimal place, and missing figures print as null. An empty pmset text
  // still reports 100 percent, and topDrain is copied exactly as given.
  EXPECT_EQ(json_of(b),
            R"({"percent":85.0,"healthPercent":90,"cycles":12,"charging":false,"timeLeftMins":272,"topDrain":"Safari"})");
  EXPECT_EQ(json_of(battery_from_texts("", "", "\u2014")),
            R"({"percent":100.0,"healthPercent":null,"cycles":null,"charging":false,"timeLeftMins":null,"topDrain":"—"})");
}

TEST(Lsof, ListeningSockets) {
  const char* text =
      "COMMAND   PID  USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\r\n"
      "node     4100 alice   21u  IPv4 0x1      0t0  TCP *:3000 (LISTEN)\r\n"
      "node     4100 alice   22u  IPv6 0x2      0t0  TCP [::1]:3000 (LISTEN)\n"
      "postgres  512 alice    7u  IPv4 0x3      0t0  TCP 127.0.0.1:5432 (LISTEN)\n"
      "python   900 alice    3u  IPv6 0x4      0t0  TCP [::1]:8080 (LISTEN)\n"
      "sshd       1 root     3u  IPv4 0x5      0t0  TCP 192.168.1.4:22 (LISTEN)\n"
      "other    901 alice    3u  IPv4 0x6      0t0  TCP *:3000 (LISTEN)\n"
      "weird    abc alice    3u  IPv4 0x7      0t0  TCP 0.0.0.0:+9000 (LISTEN)\n"
      "short    1 2 3\n"
      "badport  77 alice    3u  IPv4 0x8      0t0  TCP *:70000 (LISTEN)\n"
      "noport   78 alice    3u  IPv4 0x9      0t0  TCP *: (LISTEN)\n";
  // Rows come out sorted by port, and equal ports keep input order (node before other). node's
  // second socket on port 3000 adds no row. The loopback forms show as local, and the wildcard and
  // other addresses as all. CRLF endings are accepted and the header line is skipped. A pid that
  // is not a number becomes 0, and "+9000" still reads as 9000. Lines that are too short, port
  // 70000, and an empty port are dropped.
  auto rows = parse_lsof_listen(text);
  JsonWriter w;
  w.begin_array();
  for (auto& r : rows) write_json(w, r);
  w.end_array();
  EXPECT_EQ(w.str(),
            R"([{"port":22,"process":"sshd","pid":1,"address":"all"},)"
            R"({"port":3000,"process":"node","pid":4100,"address":"all"},)"
            R"({"port":3000,"process":"other","pid":901,"address":"all"},)"
            R"({"port":5432,"process":"postgres","pid":512,"address":"local"},)"
            R"({"port":8080,"process":"python","pid":900,"address":"local"},)"
            R"({"port":9000,"process":"weird","pid":0,"address":"all"}])");
}

TEST(Lsof, KeepsTheFortyLowestPorts) {
  std::string text = "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n";
  // Ports 1045 down to 1001 are fed in descending order.
  for (int i = 45; i >= 1; --i) text += "srv " + std::to_string(i) + " u 3u IPv4 0 0t0 TCP *:" + std::to_string(1000 + i) + " (LISTEN)\n";
  auto rows = parse_lsof_listen(text);
  // The rows are sorted ascending and cut to 40, which keeps 1001 to 1040 and drops the five
  // highest.
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows.front().port, 1001);
  EXPECT_EQ(rows.back().port, 1040);
  EXPECT_TRUE(parse_lsof_listen("").empty());
}

TEST(MachineLabel, ChipMemoryAndVersion) {
  const uint64_t gib = 1ull << 30;
  // The chip word after "Apple " is kept up to the next space, so "M2 Pro" becomes M2. The version
  // is trimmed of spaces and newlines.
  EXPECT_EQ(machine_label_from("14.5\n", "Apple M2 Pro\n", 12, 16 * gib), "M2 16 GB macOS 14.5");
  EXPECT_EQ(machine_label_from(" 15.0 ", "Apple M3 Max", 16, 64 * gib), "M3 64 GB macOS 15.0");
  EXPECT_EQ(machine_label_from("14.5", "Apple Mx", 8, 8 * gib), "Mx 8 GB macOS 14.5");
  EXPECT_EQ(machine_label_from("14.5", "Apple M", 8, 8 * gib), "M 8 GB macOS 14.5");
  // A chip name without the Apple prefix falls back to the core count followed by "c". Memory is
  // shown in GiB and never below 1, as both 512 MiB and 0 show.
  EXPECT_EQ(machine_label_from("14.5", "Intel(R) Core(TM) i7", 8, 512ull << 20), "8c 1 GB macOS 14.5");
  // An empty version still leaves "macOS " with its trailing space.
  EXPECT_EQ(machine_label_from("", "", 10, 24 * gib), "10c 24 GB macOS ");
  EXPECT_EQ(machine_label_from("14", "", 4, 0), "4c 1 GB macOS 14");
}

TEST(Uptime, Difference) {
  // Uptime is the current time minus the boot time, clamped to 0 when the boot time is later.
  EXPECT_EQ(uptime_from(1700000000, 1699990000), 10000u);
  EXPECT_EQ(uptime_from(1700000000, 0), 1700000000u);
  EXPECT_EQ(uptime_from(100, 200), 0u);
}

TEST(Health, ScoreAndLabel) {
  struct Case {
    float cpu, mem, disk, battery;
    bool charging;
    uint32_t score;
    const char* label;
  } cases[] = {
      {40, 70, 85, 80, false, 70, "Fair"},
      {100, 100, 100, 15, false, 20, "Stressed"},
      {0, 0, 0, 20, false, 100, "Good"},      // exactly 20 % costs nothing
      {0, 0, 0, 19.9f, false, 90, "Good"},    // below 20 % costs 10
      {0, 0, 0, 5, true, 100, "Good"},        // charging costs nothing
      {82, 0, 0, 100, false, 80, "Good"},     // 79.5 rounds up
      {182, 0, 0, 100, false, 75, "Fair"},    // the processor penalty stops at 25
      {62, 91, 0, 100, false, 64, "Fair"},    // 100 - 15.5 - 20.5
      {0, 0, 0, 100, false, 100, "Good"},
      {0, 0, 107.9f, 100, false, 80, "Good"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    // The processor penalty is cpu / 4, capped at 25: 62 costs 15.5 and 82 costs 20.5. Memory at
    // 91 costs 20.5 and disk at 85 costs 10. In these cases, scores of 80 and above read Good, 55
    // to 75 read Fair, and 54 and below read Stressed.
    Health h = health_score(c.cpu, c.mem, c.disk, c.battery, c.charging);
    EXPECT_EQ(h.score, c.score);
    EXPECT_STREQ(h.label, c.label);
  }
  // 54.5 rounds to 55 (Fair), 54.4 to 54 (Stressed): 100 - 25 - 20.5 = 54.5.
  EXPECT_STREQ(health_score(100, 91, 0, 100, false).label, "Fair");
  EXPECT_EQ(health_score(100, 91.2f, 0, 100, false).score, 54u);
  EXPECT_STREQ(health_score(100, 91.2f, 0, 100, false).label, "Stressed");
  // A NaN processor figure still yields a whole score, here 1.
  EXPECT_EQ(health_score(NAN, 0, 0, 100, false).score, 1u);
}

TEST(NetRates, FirstSampleFloorAndDecrease) {
  std::optional<NetTotals> stored;
  const uint64_t s = 1000000000ull;
  // The first sample only stores the totals and the time, so both rates are 0.
  NetRates r = next_net_rates(stored, 5000, 700, 10 * s);
  EXPECT_EQ(r.down, 0u);
  EXPECT_EQ(r.up, 0u);
  ASSERT_TRUE(stored);
  r = next_net_rates(stored, 7000, 900, 12 * s);  // 2 s later
  // (7000 − 5000) bytes over 2 s is 1000 per second, and (900 − 700) over 2 s is 100.
  EXPECT_EQ(r.down, 1000u);
  EXPECT_EQ(r.up, 100u);
  // Elapsed time below 0.2 s counts as 0.2 s: 100 bytes / 0.2 gives 500, and 50 / 0.2 gives 250.
  r = next_net_rates(stored, 7100, 950, 12 * s + s / 20);  // 50 ms: the 0.2 s floor
  EXPECT_EQ(r.down, 500u);
  EXPECT_EQ(r.up, 250u);
  // A counter that goes down gives rate 0 and replaces the stored total, so the next difference
  // starts from 10.
  r = next_net_rates(stored, 10, 950, 13 * s);  // counter went down
  EXPECT_EQ(r.down, 0u);
  EXPECT_EQ(stored->received, 10u);
  // A clock earlier than the stored one also falls to the 0.2 s floor: (210 − 10) / 0.2 gives
  // 1000.
  r = next_net_rates(stored, 210, 950, 1 * s);  // clock earlier than stored
  EXPECT_EQ(r.down, 1000u);
  // (UINT64_MAX − 210) × 5 exceeds 64 bits, so the rate clamps instead of wrapping.
  r = next_net_rates(stored, UINT64_MAX, 950, 1 * s);
  EXPECT_EQ(r.down, UINT64_MAX);  // saturates
  // The totals are unchanged 0.3 s later, so the rate is 0.
  r = next_net_rates(stored, UINT64_MAX, 950, 1 * s + 3 * s / 10);
  EXPECT_EQ(r.down, 0u);
}

TEST(History, KeepsTheFortyNewest) {
  std::vector<uint64_t> h;
  // push_capped drops the oldest entry once 40 are held, so after 41 pushes the first value is
  // gone.
  for (uint64_t i = 1; i <= 41; ++i) push_capped(h, i);
  ASSERT_EQ(h.size(), 40u);
  EXPECT_EQ(h.front(), 2u);
  EXPECT_EQ(h.back(), 41u);
}

TEST(Processes, RowsSortedStablyAndCut) {
  std::vector<ProcessRow> rows;
  for (uint32_t i = 0; i < 50; ++i) {
    ProcUsage u;
    u.name = "p" + std::to_string(i);
    u.pid = i + 1;
    u.cpu = (i == 7) ? 150.0f : (i % 2 ? 1.0f : 0.0f);
    u.mem = 4096;
    rows.push_back(next_process_row(u));
  }
  // Sorting is descending by cpu and stable, and it cuts the 50 rows to 40. pid 8 at 150 leads,
  // then the odd indices at 1.0 in their original order: pids 2, 4 and so on.
  sort_processes_by_cpu(rows);
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows[0].pid, 8u);
  // The power estimate is cpu / 100 × 8, so 150 gives 12.
  EXPECT_EQ(rows[0].powerEst, 150.0f / 100.0f * 8.0f);
  EXPECT_EQ(rows[1].pid, 2u);  // equal cpu keeps the enumeration order
  EXPECT_EQ(rows[2].pid, 4u);
  JsonWriter w;
  write_json(w, rows[0]);
  EXPECT_EQ(w.str(), R"({"name":"p7","pid":8,"cpu":150.0,"mem":4096,"powerEst":12.0})");
}

TEST(Disk, UsedPercent) {
  EXPECT_EQ(used_percent(0, 0), 0.0f);
  // The figure is (total − available) / total × 100. A total of 0 gives 0, and available above
  // total gives 0 instead of a negative value.
  EXPECT_EQ(used_percent(200, 50), 75.0f);
  EXPECT_EQ(used_percent(100, 500), 0.0f);  // never wraps below zero
  // 1/3 of 100 in float prints as 33.333336.
  EXPECT_EQ(format_f32(used_percent(3, 2)), "33.333336");
}

TEST(ProcFiles, Parsers) {
  ProcStat st = parse_proc_stat(
      "cpu  100 5 50 800 20 1 2 3 7 0\ncpu0 50 2 25 400 10 0 1 1 0 0\ncpu1 50 3 25 400 10 1 1 2 0 0\n"
      "intr 1 2 3\nbtime 1699990000\nprocesses 100\n");
  EXPECT_TRUE(st.have_cpu);
  // cpu_count counts the per-core cpuN lines.
  EXPECT_EQ(st.cpu_count, 2u);
  // The total is the sum of the first eight counters on the aggregate cpu line
  // (100+5+50+800+20+1+2+3 = 981). Busy is that total minus idle and iowait: 981 − 800 − 20 = 161.
  EXPECT_EQ(st.cpu.total, 981u);
  EXPECT_EQ(st.cpu.busy, 161u);
  EXPECT_EQ(st.boot_time, 1699990000);
  // Text without a btime line leaves boot_time empty.
  EXPECT_FALSE(parse_proc_stat("garbage").boot_time);

  MemInfo m = parse_meminfo(
      "MemTotal:       16384 kB\nMemFree:         1000 kB\nMemAvailable:    4096 kB\n"
      "SwapTotal:       2048 kB\nSwapFree:         512 kB\n");
  // meminfo values are given in kB and are stored in bytes, × 1024.
  EXPECT_EQ(m.total, 16384u * 1024);
  EXPECT_EQ(m.available, 4096u * 1024);
  EXPECT_EQ(m.swap_total - m.swap_free, 1536u * 1024);

  ProcEntry e;
  // The name runs from the first "(" to the last ")", so the inner parentheses survive. Ticks are
  // utime 30 + stime 12 = 42, and rss is the 24th field, 77.
  ASSERT_TRUE(parse_pid_stat("4242 (a) b (c)) S 1 4242 4242 0 -1 4194560 0 0 0 0 30 12 0 0 20 0 1 0 "
                             "100 2000000 77 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0",
                             e));
  EXPECT_EQ(e.pid, 4242u);
  EXPECT_EQ(e.name, "a) b (c)");
  EXPECT_EQ(e.ticks, 42u);
  EXPECT_EQ(e.rss_pages, 77u);
  // Text without parentheses, or with too few fields after the name, fails to parse.
  EXPECT_FALSE(parse_pid_stat("12 no parens", e));
  EXPECT_FALSE(parse_pid_stat("12 (short) S 1 2", e));

  NetCounters n = parse_net_dev(
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
      "    lo:    1000      10    0    0    0     0          0         0     1000      10    0    0    0     0       0          0\n"
      "  eth0: 18446744073709551615 5 0 0 0 0 0 0 250 3 0 0 0 0 0 0\n");
  // Every interface is summed, lo included: sent is 1000 + 250 = 1250. Received, 1000 +
  // UINT64_MAX, saturates instead of wrapping.
  EXPECT_EQ(n.received, UINT64_MAX);
  EXPECT_EQ(n.sent, 1250u);
}

TEST(ProcFiles, IntervalFigures) {
  ProcReading before, after;
  before.stat.have_cpu = after.stat.have_cpu = true;
  before.stat.cpu = {100, 1000};
  after.stat.cpu = {400, 2000};
  after.stat.cpu_count = 4;
  after.mem = {1000, 250, 300, 400};  // swap free above total counts as none used
  before.processes = {{10, "keeps", 100, 2}, {11, "ended", 5, 1}, {12, "busy", 0, 3}};
  after.processes = {{10, "keeps", 110, 2}, {12, "busy", 40, 3}, {13, std::string("new\xff", 4), 9, 1}};
  before.taken_ns = 1000000000ull;
  after.taken_ns = 1200000000ull;  // 0.2 s
  // 100 is the tick rate per second and 4096 is the page size. CPU is the busy delta over the
  // total delta: 300 / 1000 = 30%.
  SystemReading s = measure_interval(before, after, 100, 4096);
  EXPECT_EQ(s.cpu_percent, 30.0f);
  EXPECT_EQ(s.cpu_cores, 4u);
  // Used memory is total − available: 1000 − 250 = 750.
  EXPECT_EQ(s.memory_used, 750u);
  EXPECT_EQ(s.swap_used, 0u);
  // Only processes in the later reading are reported, in its order. The ended process is dropped.
  ASSERT_EQ(s.processes.size(), 3u);
  EXPECT_EQ(s.processes[0].cpu, 50.0f);    // 10 ticks of 10 ms over 0.2 s
  EXPECT_EQ(s.processes[1].cpu, 200.0f);   // two processors busy
  EXPECT_EQ(s.processes[1].mem, 3u * 4096);
  EXPECT_EQ(s.processes[2].cpu, 0.0f);     // started during the pause
  // The invalid byte in the name is replaced by U+FFFD.
  EXPECT_EQ(s.processes[2].name, "new\uFFFD");
}
