// get_monitor with 1,000 extra idle processes: median time of one sample
// through the dispatcher (200 ms of it is the measuring pause).
// Run: build/bench/monitor_bench [samples] [extra-processes]
//
// The extra processes are `sleep` children started here; only those are
// stopped at the end.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/commands/dispatcher.h"

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

struct Sleepers {
  std::vector<pid_t> pids;
  explicit Sleepers(int n) {
    char prog[] = "sleep", secs[] = "600";
    char* argv[] = {prog, secs, nullptr};
    for (int i = 0; i < n; ++i) {
      pid_t pid = -1;
      if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) break;
      pids.push_back(pid);
    }
  }
  ~Sleepers() {
    for (pid_t p : pids) ::kill(p, SIGTERM);
    for (pid_t p : pids) ::waitpid(p, nullptr, 0);
  }
};

double median_sample_ms(qv::CommandContext& ctx, int samples, size_t& answer_bytes) {
  const qv::Json args = qv::Json::object();
  qv::Outcome reply;
  qv::dispatch_command(ctx, "get_monitor", &args, reply);  // warm-up, fills the network totals
  std::vector<double> ms;
  for (int i = 0; i < samples; ++i) {
    auto t0 = Clock::now();
    qv::dispatch_command(ctx, "get_monitor", &args, reply);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    answer_bytes = reply.text.size();
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 15;
  const int extra = argc > 2 ? std::atoi(argv[2]) : 1000;
  qv::MonitorHist hist;
  qv::CommandContext ctx;
  ctx.scan = std::make_shared<qv::AppScan>();
  ctx.monitor = &hist;
  (void)qv::command_table();

  size_t bytes = 0;
  const double base = median_sample_ms(ctx, samples, bytes);
  std::printf("get_monitor, this machine as it is:      median %7.1f ms (%zu-byte answer)\n", base, bytes);
  double loaded = 0;
  {
    Sleepers s(extra);
    std::printf("started %zu extra sleep processes\n", s.pids.size());
    loaded = median_sample_ms(ctx, samples, bytes);
    std::printf("get_monitor, with the extra processes:   median %7.1f ms (%zu-byte answer)\n", loaded, bytes);
  }
  std::printf("target: at most 300 ms -> %s\n", loaded <= 300 ? "met" : "MISSED");
  return 0;
}
