// Cost of one small command call through the dispatcher: the table lookup,
// reading the arguments, running the command and writing its compact answer.
// Run: build/bench/dispatch_bench [iterations]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/commands/dispatcher.h"
#include "core/base/json.h"

using Clock = std::chrono::steady_clock;

namespace {

// Median over rounds of the mean time per call, in nanoseconds.
template <typename F>
double per_call_ns(long iterations, F&& f) {
  std::vector<double> rounds;
  for (int r = 0; r < 7; ++r) {
    auto t0 = Clock::now();
    for (long i = 0; i < iterations; ++i) f();
    auto t1 = Clock::now();
    rounds.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(iterations));
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
  qv::CommandContext ctx;
  ctx.scan = std::make_shared<qv::AppScan>();
  const std::string request = R"({"path":"/Users/alice/Documents/report.pdf"})";
  const qv::Json payload = qv::Json::parse(request);
  qv::Outcome reply;
  (void)qv::command_table();  // built once, before timing

  size_t sink = 0;
  const double dispatch = per_call_ns(iterations, [&] {
    qv::dispatch_command(ctx, "copy_path", &payload, reply);
    sink += reply.text.size();
  });
  const double with_parse = per_call_ns(iterations, [&] {
    qv::Json p = qv::Json::parse(request);
    qv::dispatch_command(ctx, "copy_path", &p, reply);
    sink += reply.text.size();
  });
  const qv::Json empty = qv::Json::object();
  const double arg_error = per_call_ns(iterations, [&] {
    qv::dispatch_command(ctx, "copy_path", &empty, reply);
    sink += reply.text.size();
  });

  std::printf("copy_path, parsed arguments:          %8.0f ns per call\n", dispatch);
  std::printf("copy_path, parsing the argument text: %8.0f ns per call\n", with_parse);
  std::printf("copy_path, missing key (error text):  %8.0f ns per call\n", arg_error);
  std::printf("target: at most 10000 ns per call -> %s\n", with_parse <= 10000 ? "met" : "MISSED");
  return sink == 0;  // keeps the work from being optimised away
}
