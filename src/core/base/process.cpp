#include "core/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/base/system_io.h"
#include "core/base/util.h"

extern char** environ;

namespace qv {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

using Clock = std::chrono::steady_clock;

RunResult spawn_failure(int err) {
  RunResult r;
  r.spawn_errno = err;
  r.spawn_error = os_error_text(err);
  return r;
}

// A started child and the read ends of its standard output and error.
struct Child {
  pid_t pid = -1;
  Fd out, err;
};

// Starts the program (found on PATH) with standard input from /dev/null,
// default signal handling and its output on two pipes. Answers 0, or the
// error number when it could not be started.
int spawn(const std::string& program, const std::vector<std::string>& args, Child& c) {
  int out_pipe[2], err_pipe[2];
  if (auto e = cloexec_pipe(out_pipe)) return e.value();
  c.out.fd = out_pipe[0];
  Fd out_w{out_pipe[1]};
  if (auto e = cloexec_pipe(err_pipe)) return e.value();
  c.err.fd = err_pipe[0];
  Fd err_w{err_pipe[1]};

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_w.fd, 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int rc = posix_spawnp(&c.pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;  // the write ends close here: the child holds its own
}

// Reads both outputs until the child closes them, or until the deadline
// passes (then r.timed_out is set).
void drain(Child& c, RunResult& r, const RunOptions& opts, Clock::time_point deadline) {
  char buf[65536];
  while (c.out.fd >= 0 || c.err.fd >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (c.out.fd >= 0) fds[n++] = {c.out.fd, POLLIN, 0};
    if (c.err.fd >= 0) fds[n++] = {c.err.fd, POLLIN, 0};
    int wait_ms = -1;
    if (opts.timeout.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        r.timed_out = true;
        return;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    int pr = ::poll(fds, n, wait_ms);
    if (pr < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Fd& which = fds[i].fd == c.out.fd ? c.out : c.err;
      std::string& sink = fds[i].fd == c.out.fd ? r.out : r.err;
      ssize_t got = ::read(which.fd, buf, sizeof buf);
      if (got > 0) sink.append(buf, static_cast<size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN)) which.reset();
    }
  }
}

// Waits for the child's status: within the deadline when there is one (a
// child still running then is killed, only ours), else as long as it takes.
// False when no status could be had.
bool reap(pid_t pid, RunResult& r, const RunOptions& opts, Clock::time_point deadline, int& status) {
  if (opts.timeout.count() > 0 && !r.timed_out) {
    // Output closed; the child may still linger.
    for (;;) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) return true;
      if (w < 0 && errno != EINTR) return false;
      if (Clock::now() >= deadline) {
        r.timed_out = true;
        break;
      }
      ::usleep(2000);
    }
  }
  if (r.timed_out) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& opts) {
  if (has_nul(program)) return spawn_failure(EINVAL);
  for (const auto& a : args)
    if (has_nul(a)) return spawn_failure(EINVAL);

  Child c;
  if (int e = spawn(program, args, c)) return spawn_failure(e);
  RunResult r;
  r.started = true;
  const auto deadline = Clock::now() + opts.timeout;
  drain(c, r, opts, deadline);
  int status = 0;
  if (!reap(c.pid, r, opts, deadline, status)) return r;
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

}  // namespace qv
