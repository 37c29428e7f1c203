/*
 * Runs a program found through PATH with standard input on /dev/null, collecting its standard
 * output and standard error into strings by polling both pipes, then reaps it and reports how it
 * ended. An optional timeout bounds both the reading and the wait; once it passes, the child gets
 * SIGKILL and is still reaped. Failures before the child starts fill spawn_errno and spawn_error
 * instead.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/util.h"

extern char** environ;

namespace qv {

namespace {

// Closes its descriptor when destroyed, so every early return closes the pipe ends opened so far.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

RunResult spawn_failure(int err) {
  RunResult r;
  r.spawn_errno = err;
  r.spawn_error = os_error_text(err);
  return r;
}

}  // namespace

RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& opts) {
  // A NUL would cut the C string handed to the program, so it is rejected with EINVAL before
  // anything is opened.
  if (has_nul(program)) return spawn_failure(EINVAL);
  for (const auto& a : args)
    if (has_nul(a)) return spawn_failure(EINVAL);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child except where dup2 places them on 1 and 2.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return spawn_failure(errno);
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return spawn_failure(errno);
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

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
  // The child starts with no blocked signals and every signal at its default action, whatever the
  // caller has blocked or ignored.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) return spawn_failure(rc);

  // The write ends are closed here so that read sees end of file once the child closes its copies.
  out_w.reset();
  err_w.reset();

  RunResult r;
  r.started = true;
  const auto deadline = std::chrono::steady_clock::now() + opts.timeout;
  char buf[65536];
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_r.fd >= 0) fds[n++] = {out_r.fd, POLLIN, 0};
    if (err_r.fd >= 0) fds[n++] = {err_r.fd, POLLIN, 0};
    // -1 makes poll wait indefinitely when there is no timeout.
    int wait_ms = -1;
    if (opts.timeout.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        r.timed_out = true;
        break;
      }
      // Capped at 2^30 ms so the value fits in an int.
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    int pr = ::poll(fds, n, wait_ms);
    if (pr < 0) {
      if (errno == EINTR) continue;
      // Any other poll failure ends the reading with what has been collected so far.
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // POLLHUP and POLLERR are read too, so read returns 0 or an error and the descriptor is
      // closed, ending the loop.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Fd& which = fds[i].fd == out_r.fd ? out_r : err_r;
      std::string& sink = fds[i].fd == out_r.fd ? r.out : r.err;
      ssize_t got = ::read(which.fd, buf, sizeof buf);
      // EINTR and EAGAIN keep the descriptor for the next round; end of file or any other error
      // closes it.
      if (got > 0) sink.append(buf, static_cast<size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN)) which.reset();
    }
  }
  int status = 0;
  if (opts.timeout.count() > 0 && !r.timed_out) {
    // Output closed; the child may still linger. Wait for it within the limit.
    for (;;) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      // A waitpid failure returns with exited still false.
      if (w < 0 && errno != EINTR) return r;
      if (std::chrono::steady_clock::now() >= deadline) {
        r.timed_out = true;
        break;
      }
      ::usleep(2000);
    }
    // Already reaped, so the blocking wait below is skipped.
    if (!r.timed_out) goto reaped;
  }
  if (r.timed_out) ::kill(pid, SIGKILL);
  // The blocking wait covers the case with no timeout and the child just killed.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return r;
  }
reaped:
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A signal death leaves exited false and exit_code unset.
    r.signal = WTERMSIG(status);
  }
  return r;
}

}  // namespace qv
