#pragma once
// Child processes: started by name through PATH (or by the path given) with an
// argument list, never through a shell. Standard input is /dev/null; standard
// output and error are read together until both close, so a tool that writes
// a lot to either cannot block on a full pipe.

#include <chrono>
#include <string>
#include <vector>

namespace qv {

struct RunOptions {
  // 0: wait as long as it takes. Otherwise the child is killed when the limit
  // passes (only the child we started) and the result says timed_out.
  std::chrono::milliseconds timeout{0};
};

struct RunResult {
  bool started = false;      // false: the program could not be started
  int spawn_errno = 0;
  std::string spawn_error;   // "No such file or directory (os error 2)"
  bool exited = false;       // ended with an exit status
  int exit_code = -1;
  int signal = 0;            // ended by this signal
  bool timed_out = false;
  std::string out;           // standard output
  std::string err;           // standard error

  bool success() const { return started && exited && exit_code == 0 && !timed_out; }
};

RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& opts = {});

}  // namespace qv
